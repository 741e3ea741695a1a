# CLI11 (header-only) for the command lines of kivcam-host, as the INTERFACE
# target cli11. As for nlohmann-json, only a copy of the CLI folder is put on
# the include path, never the whole of /usr/include: the Win32 build must not
# see the system's Linux headers.
if(NOT TARGET cli11)
  find_path(KIVCAM_CLI11_INCLUDE CLI/CLI.hpp
            PATHS /usr/include NO_CMAKE_FIND_ROOT_PATH NO_DEFAULT_PATH)
  if(NOT KIVCAM_CLI11_INCLUDE)
    message(FATAL_ERROR "CLI/CLI.hpp not found: install libcli11-dev (scripts/setup.sh does)")
  endif()
  set(KIVCAM_CLI11_COPY ${CMAKE_BINARY_DIR}/third_party/cli11)
  file(COPY ${KIVCAM_CLI11_INCLUDE}/CLI DESTINATION ${KIVCAM_CLI11_COPY})
  add_library(cli11 INTERFACE)
  target_include_directories(cli11 SYSTEM INTERFACE ${KIVCAM_CLI11_COPY})
endif()
