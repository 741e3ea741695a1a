# Cross-compiles for 32-bit Windows with mingw-w64 (i686, posix thread model),
# and runs the built programs under Wine.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)

set(KIVCAM_MINGW_PREFIX i686-w64-mingw32)
set(CMAKE_C_COMPILER ${KIVCAM_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${KIVCAM_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${KIVCAM_MINGW_PREFIX}-windres)
set(CMAKE_OBJDUMP ${KIVCAM_MINGW_PREFIX}-objdump CACHE FILEPATH "objdump of the toolchain")

set(CMAKE_FIND_ROOT_PATH /usr/${KIVCAM_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Wine, with its prefix inside the build tree (see cmake/wine-run.sh).
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/wine-run.sh)
