cmake_minimum_required(VERSION 3.25)
# Inputs too large for kivcam-host, generated here (sparse files, streams from
# yes and head), met by the real program (under Wine in the Win32 build): each
# ends with a message that states the limit, or a finding at its place, and
# never with an abort.
#   cmake -DHOST=program [-DEMULATOR=wrapper] -DMODULE=path -DWORK=folder
#         [-DNATIVE_ONLY=ON] [-DVIEWS=count] -P input_limits.cmake
# NATIVE_ONLY adds the cases that need a native, unsanitized program: standard
# input from a pipe beyond the limit, and memory capped with ulimit -v.
# VIEWS is the length of the long session (default 5,000,000).
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK}/game/modules ${WORK}/huge/modules)
file(WRITE ${WORK}/game/modules/KivCam.txt "num_: 1\nposi:\n  \"Object 5\" 1 2 3\n")
file(WRITE ${WORK}/one-view.txt "view \"Object 5\" 0  0 0 0  1 0 0\n")
file(COPY ${MODULE} DESTINATION ${WORK})
get_filename_component(module_name ${MODULE} NAME)
set(module ${WORK}/${module_name})
set(failures "")

# sparse(PATH BYTES): a file of BYTES zero bytes that takes no room on disk.
function(sparse path bytes)
  execute_process(COMMAND truncate -s ${bytes} ${path} RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "truncate -s ${bytes} ${path} failed")
  endif()
endfunction()

set(limit_text "is more than 512 MiB \\(536870912 bytes\\), the most kivcam-host reads")
sparse(${WORK}/huge/modules/KivCam.txt 100G)
sparse(${WORK}/just-over.txt 536870913)

# check of a file, and of standard input that is such a file.
foreach(file ${WORK}/huge/modules/KivCam.txt ${WORK}/just-over.txt)
  execute_process(COMMAND ${EMULATOR} ${HOST} check ${file} RESULT_VARIABLE status
                  OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT status EQUAL 2 OR NOT err MATCHES "check: [^\n]*: ${limit_text}")
    string(APPEND failures "check ${file}: answered ${status}:\n${out}${err}\n")
  endif()
  execute_process(COMMAND ${EMULATOR} ${HOST} check - INPUT_FILE ${file} RESULT_VARIABLE status
                  OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT status EQUAL 2 OR NOT err MATCHES "check: standard input ${limit_text}")
    string(APPEND failures "check - <${file}: answered ${status}:\n${out}${err}\n")
  endif()
endforeach()

# run: the module's request for the configuration is refused with the limit,
# and the camera goes on without it.
execute_process(COMMAND ${EMULATOR} ${HOST} run --module ${module} --root ${WORK}/huge
                        --session ${WORK}/one-view.txt
                RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT status EQUAL 0 OR NOT err MATCHES "KivCam.txt ${limit_text}"
   OR NOT out MATCHES "1 frame: 0 placed, 1 fallback")
  string(APPEND failures "run of a 100 GB configuration: answered ${status}:\n${out}${err}\n")
endif()

# A session as large is refused the same way.
execute_process(COMMAND ${EMULATOR} ${HOST} run --module ${module} --root ${WORK}/game
                        --session ${WORK}/huge/modules/KivCam.txt
                RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT status EQUAL 2 OR NOT err MATCHES "session file [^\n]*KivCam.txt: ${limit_text}")
  string(APPEND failures "run of a 100 GB session: answered ${status}:\n${out}${err}\n")
endif()

# One step followed by 25 million values (50 MB on one line): refused at the
# line's limit, and the next line is still read.
execute_process(
  COMMAND sh -c "printf 'view \"Object 5\" 0  0 0 0  1 0 0'; yes ' 1' | head -n 25000000 | tr -d '\\n'; printf '\\nkey nowhere\\n'"
  OUTPUT_FILE ${WORK}/long-line.txt)
execute_process(COMMAND ${EMULATOR} ${HOST} run --module ${module} --root ${WORK}/game
                        --session ${WORK}/long-line.txt
                RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT status EQUAL 2
   OR NOT err MATCHES "long-line.txt:1:65537: error: line longer than 65536 bytes"
   OR NOT err MATCHES "long-line.txt:2:5: error: key: expected left, right")
  string(APPEND failures "run of a 50 MB line: answered ${status}:\n${out}${err}\n")
endif()

# Many views (five million natively and under Wine, 160 MB; VIEWS of them
# under the sanitizers, where each step costs some twenty times as much) are
# replayed; the table's closing lines say so. The table's rows pass through a
# temporary file many times over either way. Natively the run is held to 64 MB
# of addresses: a session's memory must not grow with its length.
if(NOT VIEWS)
  set(VIEWS 5000000)
endif()
execute_process(COMMAND sh -c "yes 'view \"Object 5\" 0  0 0 0  1 0 0' | head -n ${VIEWS}"
                OUTPUT_FILE ${WORK}/views.txt)
set(views_run ${EMULATOR} ${HOST} run --module ${module} --root ${WORK}/game
              --session ${WORK}/views.txt)
if(NATIVE_ONLY)
  set(views_run sh -c "ulimit -v 65536 && exec '${HOST}' run --module '${module}' --root '${WORK}/game' --session '${WORK}/views.txt'")
endif()
execute_process(COMMAND ${views_run}
                COMMAND tail -n 7
                RESULTS_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT status STREQUAL "0;0" OR NOT out MATCHES "\n${VIEWS} frames: ${VIEWS} placed, 0 fallback\n")
  string(APPEND failures "run of ${VIEWS} views: answered ${status}:\n${out}${err}\n")
endif()
file(REMOVE ${WORK}/views.txt ${WORK}/long-line.txt)

if(NATIVE_ONLY)
  # Standard input from a pipe is read only up to the limit.
  execute_process(COMMAND head -c 600000000 /dev/zero COMMAND ${HOST} check -
                  RESULTS_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT status MATCHES ";2$" OR NOT err MATCHES "check: standard input ${limit_text}")
    string(APPEND failures "check - from an endless pipe: answered ${status}:\n${out}${err}\n")
  endif()
  # Memory that runs out, here with 400 MB to hold under 200 MB of addresses,
  # ends the command with a message and status 2.
  sparse(${WORK}/large.txt 400000000)
  foreach(command "check ${WORK}/large.txt" "check - <${WORK}/large.txt")
    execute_process(COMMAND sh -c "ulimit -v 200000 && exec '${HOST}' ${command}"
                    RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
    if(NOT status EQUAL 2 OR NOT err MATCHES "^kivcam-host check: out of memory")
      string(APPEND failures "${command} in 200 MB: answered ${status}:\n${out}${err}\n")
    endif()
  endforeach()
endif()

if(failures)
  message(FATAL_ERROR "${failures}")
endif()
