cmake_minimum_required(VERSION 3.25)
# What the commands write never replaces what they read, and a report that
# cannot be written is an error: as the real program (under Wine in the Win32
# build). A page or JUnit file named as a file the same command reads (by
# another spelling of its path, or through a link) is refused with exit 2 and
# the file is left as it was; natively, a report sent to /dev/full exits 2
# with the reason, and a page or JUnit report on a disk that fills up leaves
# the old file whole.
#   cmake -DHOST=program [-DEMULATOR=wrapper] -DMODULE=path -DEXAMPLES=folder -DWORK=folder
#         [-DFULL_DEVICE=/dev/full] -P output_safety.cmake
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK}/game/modules)
file(COPY ${EXAMPLES}/modules/KivCam.txt DESTINATION ${WORK}/game/modules)
file(COPY ${EXAMPLES}/session.txt DESTINATION ${WORK}/game)
file(COPY ${MODULE} DESTINATION ${WORK})
get_filename_component(module_name ${MODULE} NAME)
set(module ${WORK}/${module_name})
file(CREATE_LINK ${WORK}/game/session.txt ${WORK}/session-link.html SYMBOLIC)

set(failures "")
set(run_args run --module ${module} --root ${WORK}/game --session ${WORK}/game/session.txt)
# Each case: its arguments, separated by commas, then | and what the message
# must name.
string(REPLACE ";" "," run "${run_args}")
set(cases
    "${run},--html,${WORK}/game/modules/KivCam.txt|the configuration"
    "${run},--html,${WORK}/game/./modules/../modules/KivCam.txt|the configuration"
    "${run},--html,${WORK}/game/session.txt|the session"
    "${run},--html,${WORK}/session-link.html|the session"
    "${run},--html,${module}|the module"
    "check,--html,${WORK}/game/modules/KivCam.txt,${WORK}/game/modules/KivCam.txt|the file"
    "check,--html,${WORK}/game/modules/KivCam.txt,${WORK}/game|the file"
    "validate,--junit,${module},${module}|the module")
foreach(files ${WORK}/game/modules/KivCam.txt ${WORK}/game/session.txt ${module})
  file(SHA256 ${files} before_${files})
endforeach()
foreach(case IN LISTS cases)
  string(REPLACE "|" ";" parts "${case}")
  list(POP_BACK parts what)
  string(REPLACE "," ";" parts "${parts}")
  execute_process(COMMAND ${EMULATOR} ${HOST} ${parts} RESULT_VARIABLE status
                  OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT status EQUAL 2 OR NOT err MATCHES "would replace ${what} .*, which this command reads")
    string(APPEND failures "${parts}: answered ${status}:\n${out}${err}\n")
  endif()
endforeach()
foreach(files ${WORK}/game/modules/KivCam.txt ${WORK}/game/session.txt ${module})
  file(SHA256 ${files} after)
  if(NOT after STREQUAL before_${files})
    string(APPEND failures "${files} was overwritten\n")
  endif()
endforeach()
# A page beside them is written.
execute_process(COMMAND ${EMULATOR} ${HOST} ${run_args} --html ${WORK}/page.html
                RESULT_VARIABLE status OUTPUT_QUIET ERROR_VARIABLE err)
if(NOT status EQUAL 0 OR NOT EXISTS ${WORK}/page.html)
  string(APPEND failures "a page beside the inputs: answered ${status}:\n${err}\n")
endif()

if(FULL_DEVICE)
  foreach(command "check,--json,${WORK}/game/modules/KivCam.txt" "${run},--json" "${run}"
                  "validate,--json,--only,exports,${module}")
    string(REPLACE "," ";" command "${command}")
    execute_process(COMMAND ${EMULATOR} ${HOST} ${command} RESULT_VARIABLE status
                    OUTPUT_FILE ${FULL_DEVICE} ERROR_VARIABLE err)
    if(NOT status EQUAL 2 OR NOT err MATCHES "cannot write the report to standard output: .+\n$")
      string(APPEND failures "${command} >${FULL_DEVICE}: answered ${status}:\n${err}\n")
    endif()
  endforeach()
endif()
# Natively, on a disk of its own that fills up (a small tmpfs, in a user and
# mount namespace where the system lets one be made): a page and a JUnit
# report that no longer fit fail with the system's reason and leave the old
# file as it was. The page finds 4 KiB left, so the disk fills midway.
if(FULL_DEVICE)
  set(disk ${WORK}/small-disk)
  file(MAKE_DIRECTORY ${disk})
  execute_process(COMMAND unshare -rm sh -c "mount -t tmpfs -o size=256k kivcam '${disk}'"
                  RESULT_VARIABLE can_mount OUTPUT_QUIET ERROR_QUIET)
  if(NOT can_mount EQUAL 0)
    message(STATUS "no tmpfs of its own here (unshare -rm): the full-disk cases are skipped")
  else()
    string(REPLACE ";" " " run_line "${run_args}")
    set(script [=[
set -u
disk=$1 host=$2 config=$3 module=$4
shift 4
mount -t tmpfs -o size=256k kivcam "$disk" || exit 3
printf 'old page' > "$disk/page.html"
printf 'old report' > "$disk/report.xml"
cat /dev/zero > "$disk/fill" 2>/dev/null
truncate -s -4096 "$disk/fill"
"$host" "$@" --html "$disk/page.html" >/dev/null 2>"$disk/../run.err"
echo "run --html: $?: $(cat "$disk/../run.err")"
"$host" check --html "$disk/page.html" "$config" >/dev/null 2>"$disk/../check.err"
echo "check --html: $?: $(cat "$disk/../check.err")"
cat /dev/zero >> "$disk/fill" 2>/dev/null
"$host" validate --only exports --junit "$disk/report.xml" "$module" >/dev/null 2>"$disk/../validate.err"
echo "validate --junit: $?: $(cat "$disk/../validate.err")"
[ "$(cat "$disk/page.html")" = "old page" ] || echo "the page was changed"
[ "$(cat "$disk/report.xml")" = "old report" ] || echo "the report was changed"
ls "$disk" | grep -v '^fill$' | grep -v '^page.html$' | grep -v '^report.xml$' | sed 's/^/left: /'
]=])
    execute_process(COMMAND unshare -rm sh -c "${script}" sh ${disk} ${HOST}
                            ${WORK}/game/modules/KivCam.txt ${module} ${run_args}
                    OUTPUT_VARIABLE seen ERROR_VARIABLE seen_err)
    set(expected
        "run --html: 2: kivcam-host run: cannot write the page to ${disk}/page.html: No space left on device\n"
        "check --html: 2: kivcam-host check: cannot write the page to ${disk}/page.html: No space left on device\n"
        "validate --junit: 2: kivcam-host validate: cannot write the JUnit report to ${disk}/report.xml: No space left on device\n")
    string(JOIN "" expected ${expected})
    if(NOT seen STREQUAL expected)
      string(APPEND failures "on a full disk:\n${seen}${seen_err}\nexpected:\n${expected}")
    endif()
  endif()
endif()
if(NOT failures STREQUAL "")
  message(FATAL_ERROR "${failures}")
endif()
file(REMOVE_RECURSE ${WORK})
