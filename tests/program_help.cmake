cmake_minimum_required(VERSION 3.25)
# The program's own help and `help COMMAND`, as the real program (under Wine in
# the Win32 build): what main dispatches before any subcommand runs.
#   cmake -DHOST=program [-DEMULATOR=wrapper] -P program_help.cmake
function(run into status_into)
  execute_process(COMMAND ${EMULATOR} ${HOST} ${ARGN} RESULT_VARIABLE status
                  OUTPUT_VARIABLE out ERROR_VARIABLE err)
  string(REPLACE "\r\n" "\n" out "${out}")
  string(REPLACE "\r\n" "\n" err "${err}")
  set(${into} "${out}" PARENT_SCOPE)
  set(${into}_err "${err}" PARENT_SCOPE)
  set(${status_into} ${status} PARENT_SCOPE)
endfunction()

set(failures "")
# The list of commands, each with its synopsis.
foreach(form --help -h help)
  run(out status ${form})
  if(NOT status EQUAL 0 OR NOT out MATCHES "^usage: kivcam-host <command>"
     OR NOT out MATCHES "\n  run \\[--module PATH\\]" OR NOT out MATCHES "\n  check \\[--json\\]"
     OR NOT out MATCHES "\n  validate \\[--module PATH\\]")
    string(APPEND failures "kivcam-host ${form} answered ${status}:\n${out}${out_err}\n")
  endif()
endforeach()
# help COMMAND is COMMAND --help.
foreach(command run check validate)
  run(help status help ${command})
  run(own own_status ${command} --help)
  if(NOT status EQUAL 0 OR NOT help STREQUAL own OR NOT help MATCHES "^usage: kivcam-host ${command} ")
    string(APPEND failures "kivcam-host help ${command} answered ${status}:\n${help}${help_err}\n")
  endif()
endforeach()
# Usage errors: one line on standard error, exit 2.
foreach(args "help;bogus" "bogus" "--bogus" "")
  run(out status ${args})
  string(REGEX MATCHALL "\n" breaks "${out_err}")
  list(LENGTH breaks lines)
  if(NOT status EQUAL 2 OR NOT out STREQUAL "" OR NOT lines EQUAL 1)
    string(APPEND failures "kivcam-host ${args} answered ${status}:\n${out}${out_err}\n")
  endif()
endforeach()
if(NOT failures STREQUAL "")
  message(FATAL_ERROR "${failures}")
endif()
