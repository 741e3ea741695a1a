cmake_minimum_required(VERSION 3.25)
# Game folders that are awkward to name, as the real program (under Wine in
# the Win32 build) meets them: `run --root` must read the configuration of
# each that holds it and refuse each whose configuration lies elsewhere, and
# `check GAMEDIR` must agree with it.
#   - a path of more than 250 characters is read;
#   - modules/KivCam.txt that links to a folder spelled in another case
#     (../../CASE/...) leads out of the folder: the volume tells case apart;
#   - modules a link out of the folder: check refuses it in run's words;
#   - a folder that may be passed through but not listed (mode 311) is read,
#     natively as an unprivileged user (root reads every folder anyway).
#   cmake -DHOST=program [-DEMULATOR=wrapper] -DMODULE=path -DWORK=folder -P game_folder_paths.cmake
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
set(config "num_: 1\nposi: Crate 1 2 3\n")
set(failures "")

# run --root ROOT --view Crate: its frame placed (1) or not (0), and whether
# stderr says the file leads out.
function(place root into leads_out)
  execute_process(COMMAND ${ARGN} ${EMULATOR} ${HOST} run --module ${MODULE} --root ${root}
                          --view Crate
                  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  set(placed 0)
  if(out MATCHES "1 frame: 1 placed")
    set(placed 1)
  endif()
  set(${into} "${status}:${placed}" PARENT_SCOPE)
  set(${leads_out} FALSE PARENT_SCOPE)
  if(err MATCHES "leads out of the game folder")
    set(${leads_out} TRUE PARENT_SCOPE)
  endif()
  set(last_output "${out}${err}" PARENT_SCOPE)
endfunction()

# A long path: well past the 260 characters of a classic Windows path.
set(long ${WORK})
foreach(i RANGE 1 6)
  string(APPEND long "/a-folder-with-a-long-name-to-make-the-path-long-${i}")
endforeach()
file(MAKE_DIRECTORY ${long}/modules)
file(WRITE ${long}/modules/KivCam.txt "${config}")
place(${long} result out)
if(NOT result STREQUAL "0:1")
  string(APPEND failures "a game folder path of ${long}: not placed:\n${last_output}\n")
endif()

# Another case is another folder.
file(MAKE_DIRECTORY ${WORK}/CASE/modules ${WORK}/case/modules)
file(WRITE ${WORK}/CASE/modules/KivCam.txt "${config}")
file(CREATE_LINK ../../CASE/modules/KivCam.txt ${WORK}/case/modules/KivCam.txt SYMBOLIC)
place(${WORK}/case result out)
if(NOT result STREQUAL "0:0" OR NOT out)
  string(APPEND failures "a link to CASE from case: read as inside:\n${last_output}\n")
endif()

# check GAMEDIR refuses what run refuses, in the same words.
file(MAKE_DIRECTORY ${WORK}/linked)
file(CREATE_LINK ${WORK}/CASE/modules ${WORK}/linked/modules SYMBOLIC)
execute_process(COMMAND ${EMULATOR} ${HOST} check ${WORK}/linked RESULT_VARIABLE status
                OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT status EQUAL 2 OR NOT err MATCHES "leads out of the game folder")
  string(APPEND failures "check of a folder whose modules links out: ${status}:\n${out}${err}\n")
endif()

# A folder that can be passed through but not listed.
if(NOT EMULATOR)
  set(as_user "")
  execute_process(COMMAND id -u OUTPUT_VARIABLE uid OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(uid STREQUAL "0")
    find_program(SETPRIV setpriv)
    if(SETPRIV)
      set(as_user ${SETPRIV} --reuid=nobody --regid=nogroup --clear-groups)
    endif()
  endif()
  if(NOT uid STREQUAL "0" OR as_user)
    file(MAKE_DIRECTORY ${WORK}/closed/modules)
    file(WRITE ${WORK}/closed/modules/KivCam.txt "${config}")
    file(CHMOD ${WORK}/closed/modules/KivCam.txt PERMISSIONS OWNER_READ GROUP_READ WORLD_READ)
    file(CHMOD ${WORK}/closed PERMISSIONS OWNER_WRITE OWNER_EXECUTE GROUP_EXECUTE WORLD_EXECUTE)
    place(${WORK}/closed result out ${as_user})
    file(CHMOD ${WORK}/closed PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)
    if(NOT result STREQUAL "0:1")
      string(APPEND failures "an execute-only game folder: not placed:\n${last_output}\n")
    endif()
  else()
    message(STATUS "the execute-only folder is not tried: root, and no setpriv to drop it")
  endif()
endif()

if(NOT failures STREQUAL "")
  message(FATAL_ERROR "${failures}")
endif()
file(REMOVE_RECURSE ${WORK})
