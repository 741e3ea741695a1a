# kivcam_build_flags: the compile and link flags every target of the project
# shares, as an INTERFACE target that each target links, so that nothing is set
# for the whole directory tree (GoogleTest, built from source in the Win32 build,
# keeps its own flags).
#
# Warnings: -Wall -Wextra, and -Wconversion (a value an implicit conversion may
# change: g++ leaves signedness to -Wsign-conversion in C++, clang includes it),
# -Wshadow (a name that hides another in scope) and -Wpedantic (what ISO C++17
# and C11 do not allow).
#
#   KIVCAM_WERROR    warnings are errors (on in every preset; CI builds those)
#   KIVCAM_SANITIZE  AddressSanitizer and UndefinedBehaviorSanitizer
option(KIVCAM_WERROR "Treat compiler warnings as errors" OFF)

add_library(kivcam_build_flags INTERFACE)
target_compile_options(kivcam_build_flags INTERFACE -Wall -Wextra -Wconversion -Wshadow -Wpedantic
                       $<$<BOOL:${KIVCAM_WERROR}>:-Werror>)
if(WIN32)
  # Bit-exact double arithmetic on i686, as in the native build: SSE2 instead of
  # the x87 unit's extended precision. The runtime is linked statically, so the
  # module and the programs import only system DLLs. The linker writes no link
  # time into the PE headers, so that a DLL or program built twice from the same
  # sources is the same file (the test dll-reproducible).
  target_compile_options(kivcam_build_flags INTERFACE -msse2 -mfpmath=sse)
  target_link_options(kivcam_build_flags INTERFACE -static -static-libgcc -static-libstdc++
                      -Wl,--no-insert-timestamp)
endif()
if(KIVCAM_SANITIZE)
  target_compile_options(kivcam_build_flags INTERFACE -fsanitize=address,undefined
                         -fno-sanitize-recover=all -fno-omit-frame-pointer)
  target_link_options(kivcam_build_flags INTERFACE -fsanitize=address,undefined
                      -fno-sanitize-recover=all)
endif()

# KIVCAM_MODULE_IPO: whether the module's parts are built with link-time
# optimisation, which inlines the service wrappers and the lookup into the
# placement callback, so that a frame pays for the host's calls and little
# else. Not in the Win32 build: there it ignores the .def file's exports, and
# the DLL grows past its 32 KiB budget.
include(CheckIPOSupported)
check_ipo_supported(RESULT kivcam_ipo_supported OUTPUT kivcam_ipo_output LANGUAGES CXX)
if(kivcam_ipo_supported AND NOT WIN32)
  set(KIVCAM_MODULE_IPO ON)
else()
  set(KIVCAM_MODULE_IPO OFF)
endif()
