cmake_minimum_required(VERSION 3.25)
# Writes the SARIF logs of `check --sarif` (every fixture of tests/data/check,
# and standard input) and of `run --sarif` (a session with errors, and one with
# a warning over a configuration with findings), and validates each with the
# SARIF Multitool that scripts/setup.sh installs in tools/sarif. A Multitool
# that is not there fails the test: it is never skipped. Any error or warning
# of the Multitool fails it too.
#   cmake -DHOST=program [-DEMULATOR=wrapper] -DMODULE=module -DDATA=tests/data
#         -DMULTITOOL=path -DWORK=folder -P sarif_logs.cmake
if(NOT EXISTS "${MULTITOOL}")
  message(FATAL_ERROR "the SARIF Multitool is not at ${MULTITOOL}: run scripts/setup.sh "
                      "(it runs npm ci in tools/sarif)")
endif()
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK}/game/modules)
set(logs "")

function(expect_status what status expected)
  if(NOT status EQUAL expected)
    message(FATAL_ERROR "${what} answered ${status}, not ${expected}:\n${out}${err}")
  endif()
endfunction()

# check: all fixtures in one log, every finding kept (--max-errors 0).
file(GLOB fixtures ${DATA}/check/*.txt)
execute_process(COMMAND ${EMULATOR} ${HOST} check --max-errors 0 --sarif ${WORK}/check.sarif
                        ${fixtures}
                RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
expect_status("check --sarif over the fixtures" ${status} 1)
list(APPEND logs ${WORK}/check.sarif)
execute_process(COMMAND ${EMULATOR} ${HOST} check --werror --sarif ${WORK}/stdin.sarif -
                INPUT_FILE ${DATA}/check/outlier-sign.txt
                RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
expect_status("check --sarif of standard input" ${status} 1)
list(APPEND logs ${WORK}/stdin.sarif)

# run: a session that is not replayed, and one that is, over a configuration
# with findings.
file(COPY ${DATA}/check/misaligned.txt DESTINATION ${WORK}/game/modules)
file(RENAME ${WORK}/game/modules/misaligned.txt ${WORK}/game/modules/KivCam.txt)
file(WRITE ${WORK}/bad-session.txt "veiw Blue 0 0 0 0 1,5 0 0\nkey up\n")
file(WRITE ${WORK}/good-session.txt
     "view Blue_with_a_name_of_fifty_bytes_that_is_cut_to_47 0 0 0 0 1 0 0\n")
execute_process(COMMAND ${EMULATOR} ${HOST} run --module ${MODULE} --root ${WORK}/game
                        --session ${WORK}/bad-session.txt --sarif ${WORK}/run-bad.sarif
                RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
expect_status("run --sarif of a session with errors" ${status} 2)
execute_process(COMMAND ${EMULATOR} ${HOST} run --module ${MODULE} --root ${WORK}/game
                        --session ${WORK}/good-session.txt --sarif ${WORK}/run.sarif
                RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
expect_status("run --sarif" ${status} 0)
list(APPEND logs ${WORK}/run-bad.sarif ${WORK}/run.sarif)

foreach(log IN LISTS logs)
  if(NOT EXISTS ${log})
    message(FATAL_ERROR "no SARIF log was written to ${log}")
  endif()
  file(READ ${log} text)
  if(NOT text MATCHES "\"ruleId\": \"[CS][0-9][0-9][0-9]\"")
    message(FATAL_ERROR "${log} holds no result with a rule:\n${text}")
  endif()
endforeach()
execute_process(COMMAND ${MULTITOOL} validate ${logs}
                RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT status EQUAL 0 OR out MATCHES ": (error|warning) [A-Z]+[0-9]+:" OR
   NOT out MATCHES "Analysis completed successfully")
  message(FATAL_ERROR "the SARIF Multitool finds fault with the logs:\n${out}${err}")
endif()
list(LENGTH logs count)
message(STATUS "${count} SARIF logs valid")
