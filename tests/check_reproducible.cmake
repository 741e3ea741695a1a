# Builds the module a second time, in a folder of its own, from the same sources
# with the same toolchain and build type, and compares the two KivCam.dll byte
# for byte: a release built twice from one commit is the same file, whichever
# folder and hour it was built in. Only the module's target is built there.
#
#   cmake -DSOURCE_DIR=... -DBUILD_DIR=... -DGENERATOR=... -DTOOLCHAIN=...
#         -DBUILD_TYPE=... -DDLL=.../bin/KivCam.dll -P check_reproducible.cmake
set(second ${BUILD_DIR}/reproducible)
file(REMOVE_RECURSE ${second})

execute_process(COMMAND ${CMAKE_COMMAND} -S ${SOURCE_DIR} -B ${second} -G "${GENERATOR}"
                        -DCMAKE_TOOLCHAIN_FILE=${TOOLCHAIN} -DCMAKE_BUILD_TYPE=${BUILD_TYPE}
                        -DKIVCAM_WERROR=ON -DKIVCAM_TESTS=OFF
                RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "configuring the second build folder failed (${status}):\n${output}")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} --build ${second} --target KivCam --parallel 2
                RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "building KivCam in the second build folder failed (${status}):\n${output}")
endif()

set(again ${second}/bin/KivCam.dll)
execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${DLL} ${again} RESULT_VARIABLE differ)
if(differ)
  # The differing bytes, as offset (from 1) and the two octal values.
  execute_process(COMMAND cmp -l ${DLL} ${again} OUTPUT_VARIABLE bytes ERROR_VARIABLE bytes)
  string(SUBSTRING "${bytes}" 0 600 bytes)
  message(FATAL_ERROR "${DLL} and ${again}, built from the same sources, differ:\n${bytes}")
endif()
file(REMOVE_RECURSE ${second})
message(STATUS "KivCam.dll built in a second folder is the same, byte for byte")
