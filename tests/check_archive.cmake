# Makes the release archive with CPack, as a user of the build folder would,
# checks that it holds exactly the files of the release, and runs the unpacked
# kivcam-host with no options: in the release its own folder is the example.
#
#   cmake -DBUILD_DIR=... -DCPACK=... -DPACKAGE=KivCam-1.0.0-win32
#         -DEMULATOR=... -P check_archive.cmake
set(work ${BUILD_DIR}/archive-test)
file(REMOVE_RECURSE ${work})
file(MAKE_DIRECTORY ${work})

execute_process(COMMAND ${CPACK} -G ZIP --config ${BUILD_DIR}/CPackConfig.cmake -B ${work}
                WORKING_DIRECTORY ${work} RESULT_VARIABLE status OUTPUT_VARIABLE output
                ERROR_VARIABLE output)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "cpack failed (${status}):\n${output}")
endif()
set(archive ${work}/${PACKAGE}.zip)
if(NOT EXISTS ${archive})
  message(FATAL_ERROR "cpack made no ${PACKAGE}.zip:\n${output}")
endif()

execute_process(COMMAND ${CMAKE_COMMAND} -E tar tf ${archive} RESULT_VARIABLE status
                OUTPUT_VARIABLE listing ERROR_VARIABLE listing)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "cannot list ${archive}:\n${listing}")
endif()
string(REGEX REPLACE "\n$" "" listing "${listing}")
string(REPLACE "\n" ";" entries "${listing}")
list(FILTER entries EXCLUDE REGEX "/$")  # folder entries, if the zip has any
list(SORT entries)
set(expected
    ${PACKAGE}/KivCam.dll
    ${PACKAGE}/kivcam-host.exe
    ${PACKAGE}/modules/KivCam.txt
    ${PACKAGE}/session.txt
    ${PACKAGE}/user-guide.md)
list(SORT expected)
if(NOT entries STREQUAL expected)
  string(REPLACE ";" "\n  " shownEntries "${entries}")
  string(REPLACE ";" "\n  " shownExpected "${expected}")
  message(FATAL_ERROR "${archive} holds\n  ${shownEntries}\nbut the release is\n  ${shownExpected}")
endif()

# The unpacked release, run as a user would: no options at all.
file(MAKE_DIRECTORY ${work}/unpacked)
execute_process(COMMAND ${CMAKE_COMMAND} -E tar xf ${archive} WORKING_DIRECTORY ${work}/unpacked
                RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "cannot unpack ${archive}")
endif()
execute_process(COMMAND ${EMULATOR} ${work}/unpacked/${PACKAGE}/kivcam-host.exe run
                WORKING_DIRECTORY ${work} RESULT_VARIABLE status OUTPUT_VARIABLE output
                ERROR_VARIABLE errors)
if(NOT status EQUAL 0 OR NOT output MATCHES "frames: [0-9]+ placed, [0-9]+ fallback")
  message(FATAL_ERROR "the unpacked kivcam-host run answered ${status}:\n${output}${errors}")
endif()
if(NOT errors STREQUAL "")
  message(FATAL_ERROR "the unpacked kivcam-host run warned:\n${errors}")
endif()
message(STATUS "${PACKAGE}.zip holds the release, and its kivcam-host runs the example")
