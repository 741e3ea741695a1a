cmake_minimum_required(VERSION 3.25)
# The command a failure of validate ends with runs that check alone: taken
# from the report as it is and run by the system's shell (sh natively, cmd
# through a batch file under Wine), it reports the same check the same way.
#   cmake -DHOST=program [-DEMULATOR=wrapper] -DMODULE=path -DCHECK=name
#         -DSTATUS=FAIL|CRASHED -DWORK=folder -P rerun_command.cmake
function(fail)
  string(JOIN " " text ${ARGV})
  message(FATAL_ERROR "${text}\n--- output ---\n${out}")
endfunction()
execute_process(COMMAND ${EMULATOR} ${HOST} validate --module ${MODULE} OUTPUT_VARIABLE out
                ERROR_VARIABLE out RESULT_VARIABLE status)
if(NOT status EQUAL 1)
  fail("validate: exit status ${status}, expected 1")
endif()
string(REGEX MATCH "\n${STATUS} ${CHECK} \\([^\n]*\n(  [^\n]*\n)*  rerun:    ([^\n]*)\n" found "${out}")
set(command "${CMAKE_MATCH_2}")
if(command STREQUAL "")
  fail("no rerun line under '${STATUS} ${CHECK}'")
endif()
if(NOT command MATCHES " --only ${CHECK}$")
  fail("the rerun command does not choose ${CHECK} alone: ${command}")
endif()
file(MAKE_DIRECTORY ${WORK})
if(EMULATOR)
  file(WRITE ${WORK}/rerun.bat "@${command}\r\n")
  execute_process(COMMAND ${EMULATOR} cmd /c rerun.bat WORKING_DIRECTORY ${WORK}
                  OUTPUT_VARIABLE out ERROR_VARIABLE out RESULT_VARIABLE status)
else()
  execute_process(COMMAND sh -c "${command}" WORKING_DIRECTORY ${WORK} OUTPUT_VARIABLE out
                  ERROR_VARIABLE out RESULT_VARIABLE status)
endif()
if(NOT status EQUAL 1)
  fail("the rerun command '${command}': exit status ${status}, expected 1")
endif()
if(NOT out MATCHES "\n1 check, " OR NOT out MATCHES "\n${STATUS} ${CHECK} \\(")
  fail("the rerun command '${command}' did not run ${CHECK} alone to the same end")
endif()
