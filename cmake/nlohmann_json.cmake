# nlohmann-json (header-only) for the programs' JSON output, as the INTERFACE
# target nlohmann_json. Only a copy of the nlohmann headers is put on the
# include path, never the whole of /usr/include: the Win32 build must not see
# the system's Linux headers.
if(NOT TARGET nlohmann_json)
  find_path(KIVCAM_NLOHMANN_INCLUDE nlohmann/json.hpp
            PATHS /usr/include NO_CMAKE_FIND_ROOT_PATH NO_DEFAULT_PATH)
  if(NOT KIVCAM_NLOHMANN_INCLUDE)
    message(FATAL_ERROR "nlohmann/json.hpp not found: install nlohmann-json3-dev "
                        "(scripts/setup.sh does)")
  endif()
  set(KIVCAM_NLOHMANN_COPY ${CMAKE_BINARY_DIR}/third_party/nlohmann-json)
  file(COPY ${KIVCAM_NLOHMANN_INCLUDE}/nlohmann DESTINATION ${KIVCAM_NLOHMANN_COPY})
  add_library(nlohmann_json INTERFACE)
  target_include_directories(nlohmann_json SYSTEM INTERFACE ${KIVCAM_NLOHMANN_COPY})
endif()
