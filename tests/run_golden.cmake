cmake_minimum_required(VERSION 3.25)
# Runs `kivcam-host run --json` on the bundled example and compares its whole
# output, byte for byte, with the golden file: any value or field that changes
# shows. Under Wine the program writes CRLF line ends; only those are turned
# back into LF before the comparison.
#   cmake -DHOST=program [-DEMULATOR=wrapper] -DMODULE=path -DEXAMPLES=folder
#         -DGOLDEN=file -DACTUAL=file -P run_golden.cmake
# On a difference the output is left in ACTUAL, to diff against GOLDEN.
execute_process(COMMAND ${EMULATOR} ${HOST} run --json --module ${MODULE} --root ${EXAMPLES}
                        --session ${EXAMPLES}/session.txt
                RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
string(REPLACE "\r\n" "\n" out "${out}")
if(NOT status EQUAL 0)
  message(FATAL_ERROR "kivcam-host run --json answered ${status}:\n${out}${err}")
endif()
if(NOT err STREQUAL "")
  message(FATAL_ERROR "kivcam-host run --json wrote to standard error on the example:\n${err}")
endif()
file(READ ${GOLDEN} golden)
if(NOT out STREQUAL golden)
  file(WRITE ${ACTUAL} "${out}")
  message(FATAL_ERROR "kivcam-host run --json differs from ${GOLDEN}; "
                      "its output is in ${ACTUAL}:\n--- golden ---\n${golden}--- seen ---\n${out}")
endif()
message(STATUS "kivcam-host run --json matches ${GOLDEN}")
