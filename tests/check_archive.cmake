# Makes the release archive with CPack, as a user of the build folder would,
# checks that it holds exactly the files of the release, each dated as the
# commit is (so that the archive made again from the commit is the same file),
# and that its plain-text guide has CRLF line ends, and runs the unpacked
# kivcam-host with no options: in the release its own folder is the example.
#
#   cmake -DSOURCE_DIR=... -DBUILD_DIR=... -DCPACK=... -DPACKAGE=KivCam-1.0.0-win32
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
    ${PACKAGE}/kivcam-${VERSION}.vsix
    ${PACKAGE}/kivcam-host.exe
    ${PACKAGE}/modules/KivCam.txt
    ${PACKAGE}/session.txt
    ${PACKAGE}/user-guide.md
    ${PACKAGE}/user-guide.txt
    ${PACKAGE}/watch-loop.png)
list(SORT expected)
if(NOT entries STREQUAL expected)
  string(REPLACE ";" "\n  " shownEntries "${entries}")
  string(REPLACE ";" "\n  " shownExpected "${expected}")
  message(FATAL_ERROR "${archive} holds\n  ${shownEntries}\nbut the release is\n  ${shownExpected}")
endif()

# The release unpacked, as a user would.
file(MAKE_DIRECTORY ${work}/unpacked)
execute_process(COMMAND ${CMAKE_COMMAND} -E tar xf ${archive} WORKING_DIRECTORY ${work}/unpacked
                RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "cannot unpack ${archive}")
endif()

# Every file is dated as the commit is (or as SOURCE_DATE_EPOCH says, when the
# caller sets it), whatever its date in the build folder.
if(DEFINED ENV{SOURCE_DATE_EPOCH})
  set(epoch $ENV{SOURCE_DATE_EPOCH})
else()
  execute_process(COMMAND git -C ${SOURCE_DIR} log -1 --format=%ct RESULT_VARIABLE status
                  OUTPUT_VARIABLE epoch ERROR_VARIABLE errors OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "the archive's dates are the commit's, but ${SOURCE_DIR} has no "
                        "commit to read (set SOURCE_DATE_EPOCH outside a git checkout):\n${errors}")
  endif()
endif()
foreach(entry ${expected})
  file(TIMESTAMP ${work}/unpacked/${entry} date "%s" UTC)
  if(NOT date STREQUAL epoch)
    message(FATAL_ERROR "${entry} in ${archive} is dated ${date}, not ${epoch} (the commit's)")
  endif()
endforeach()

# The plain-text guide reads in Notepad: CRLF line ends, and none of the
# comments that mark the Markdown's tested examples.
# file(READ) drops carriage returns: the line ends are counted in hex (0d0a,
# 0a), which for this ASCII text finds only whole bytes.
set(guide ${work}/unpacked/${PACKAGE}/user-guide.txt)
file(READ ${guide} text)
file(READ ${guide} hex HEX)
string(REGEX MATCHALL "0d0a" crlf "${hex}")
string(REGEX MATCHALL "0a" lf "${hex}")
list(LENGTH crlf crlf_count)
list(LENGTH lf lf_count)
string(HEX "# KivCam user guide" heading)
if(NOT hex MATCHES "^${heading}0d0a" OR NOT crlf_count EQUAL lf_count OR text MATCHES "<!--")
  message(FATAL_ERROR "${guide} is not the guide as plain text with CRLF line ends")
endif()

# The unpacked kivcam-host, run as a user would: no options at all.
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
