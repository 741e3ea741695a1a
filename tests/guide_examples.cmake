cmake_minimum_required(VERSION 3.25)
# Runs the examples of the user guide and compares what each command prints
# with what the guide shows under it.
#   cmake -DGUIDE=user-guide.md -DHOST=program [-DEMULATOR=wrapper] -DMODULE=module
#         -DEXAMPLES=folder -DWORK=folder -P guide_examples.cmake
#
# The guide's conventions:
# - A fenced block whose first line starts with "> kivcam-host.exe " is an
#   example: each such line is a command, and the lines up to the next one are
#   what it prints (standard error, then standard output).
# - "<!-- file: NAME -->" on the line before a fence: the block is written to
#   NAME before the examples after it run.
# - "<!-- exit status: N -->" on the line before an example: its commands exit
#   with N; otherwise with 0.
# The commands run in WORK/release, laid out as the release archive: the
# program, the module beside it, modules/KivCam.txt and session.txt. Under
# Wine the output is compared as it is (CRLF line ends aside); natively a
# backslash, in the commands and on both sides of the comparison, is a slash.
set(release ${WORK}/release)
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${release}/modules)
file(COPY ${HOST} ${MODULE} DESTINATION ${release})
file(COPY ${EXAMPLES}/modules/KivCam.txt DESTINATION ${release}/modules)
file(COPY ${EXAMPLES}/session.txt DESTINATION ${release})
get_filename_component(host_name ${HOST} NAME)
set(native FALSE)
if(NOT EMULATOR)
  set(native TRUE)
endif()

# Semicolons and brackets would split or join CMake list items: the guide's
# lines carry them as placeholders, turned back only where text leaves.
function(encode text into)
  string(REPLACE ";" "<semicolon>" text "${text}")
  string(REPLACE "[" "<open>" text "${text}")
  string(REPLACE "]" "<close>" text "${text}")
  set(${into} "${text}" PARENT_SCOPE)
endfunction()
function(decode text into)
  string(REPLACE "<semicolon>" ";" text "${text}")
  string(REPLACE "<open>" "[" text "${text}")
  string(REPLACE "<close>" "]" text "${text}")
  set(${into} "${text}" PARENT_SCOPE)
endfunction()
# Output as it is compared. The release folder's own path (where a report
# names the module it loaded) reads as nothing, so that the guide shows the
# module's file name; natively the module is KivCam.so, shown as the guide's
# KivCam.dll, and validate's sandbox line as the Win32 build gives it.
string(REPLACE "/" "\\" release_windows "${release}/")
function(comparable text into)
  string(REPLACE "\r\n" "\n" text "${text}")
  string(REPLACE "Z:${release_windows}" "" text "${text}")
  string(REPLACE "${release}/" "" text "${text}")
  # A check's time in validate's report ("PASS exports (0.01 s)") differs from
  # run to run: any reads as the guide's.
  string(REGEX REPLACE " \\([0-9]+\\.[0-9][0-9] s\\)\n" " (0.01 s)\n" text "${text}")
  if(native)
    string(REPLACE "KivCam.so" "KivCam.dll" text "${text}")
    string(REGEX REPLACE "\n  sandbox: [^\n]*\n" "\n  sandbox: not available in the Win32 build\n"
           text "${text}")
    string(REPLACE "\\\\" "/" text "${text}")  # a backslash as JSON writes it
    string(REPLACE "\\" "/" text "${text}")
  endif()
  set(${into} "${text}" PARENT_SCOPE)
endfunction()

set(failures "")
set(ran 0)
# Runs one command with what the guide shows for it.
function(run_example command expected status)
  decode("${command}" command)
  decode("${expected}" expected)
  separate_arguments(args WINDOWS_COMMAND "${command}")
  list(POP_FRONT args program)
  if(native)
    list(TRANSFORM args REPLACE "\\\\" "/")
  endif()
  execute_process(COMMAND ${EMULATOR} ${release}/${host_name} ${args}
                  WORKING_DIRECTORY ${release} RESULT_VARIABLE seen_status
                  OUTPUT_VARIABLE out ERROR_VARIABLE err)
  comparable("${err}${out}" seen)
  comparable("${expected}" expected)
  if(NOT seen STREQUAL expected OR NOT seen_status STREQUAL status)
    set(failures "${failures}\n> ${command}\n--- the guide (exit status ${status}) ---\n${expected}--- seen (exit status ${seen_status}) ---\n${seen}"
        PARENT_SCOPE)
  endif()
  math(EXPR count "${ran} + 1")
  set(ran ${count} PARENT_SCOPE)
endfunction()

file(READ ${GUIDE} guide)
encode("${guide}" guide)
string(REPLACE "\n" ";" lines "${guide}")

set(in_block FALSE)
set(previous "")
foreach(line IN LISTS lines)
  if(NOT in_block)
    if(line MATCHES "^```")
      set(in_block TRUE)
      set(block_lines "")
      set(mark "${previous}")
    endif()
    set(previous "${line}")
    continue()
  endif()
  if(NOT line MATCHES "^```")
    list(APPEND block_lines "${line}")
    continue()
  endif()
  # The block ends here: a file to write, an example to run, or neither.
  set(in_block FALSE)
  set(previous "${line}")
  if(mark MATCHES "^<!-- file: (.+) -->$")
    set(contents "")
    foreach(block_line IN LISTS block_lines)
      string(APPEND contents "${block_line}\n")
    endforeach()
    decode("${contents}" contents)
    file(WRITE ${release}/${CMAKE_MATCH_1} "${contents}")
    continue()
  endif()
  list(LENGTH block_lines size)
  if(size EQUAL 0)
    continue()
  endif()
  list(GET block_lines 0 first)
  if(NOT first MATCHES "^> kivcam-host\\.exe ")
    continue()
  endif()
  set(status 0)
  if(mark MATCHES "^<!-- exit status: ([0-9]+) -->$")
    set(status ${CMAKE_MATCH_1})
  endif()
  set(command "")
  foreach(block_line IN LISTS block_lines)
    if(block_line MATCHES "^> (kivcam-host\\.exe .*)$")
      if(NOT command STREQUAL "")
        run_example("${command}" "${expected}" ${status})
      endif()
      set(command "${CMAKE_MATCH_1}")
      set(expected "")
    else()
      string(APPEND expected "${block_line}\n")
    endif()
  endforeach()
  run_example("${command}" "${expected}" ${status})
endforeach()

if(ran EQUAL 0)
  message(FATAL_ERROR "${GUIDE} holds no example")
endif()
if(NOT failures STREQUAL "")
  message(FATAL_ERROR "the examples of ${GUIDE} differ from what the program prints:${failures}")
endif()
message(STATUS "the ${ran} examples of ${GUIDE} print what the guide shows")
