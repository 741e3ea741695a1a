cmake_minimum_required(VERSION 3.25)
# Game folders whose configuration leads out of them through links made here,
# natively (so that the Win32 program, under Wine, meets them as the system
# shows them): modules/KivCam.txt a link to a file outside by its absolute
# path and by ../.., and modules a link to a folder outside. `kivcam-host run`
# must refuse each, place nothing from the outside file, and say why.
#   cmake -DHOST=program [-DEMULATOR=wrapper] -DMODULE=path -DWORK=folder -P links_out_of_root.cmake
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK}/outside/modules)
set(outside_config "num_: 1\nposi: Crate 9 9 9\n")
file(WRITE ${WORK}/outside/KivCam.txt "${outside_config}")
file(WRITE ${WORK}/outside/modules/KivCam.txt "${outside_config}")
file(WRITE ${WORK}/session.txt "view Crate 0  0 0 0  1 0 0\n")

foreach(case absolute relative folder)
  set(root ${WORK}/${case})
  file(MAKE_DIRECTORY ${root})
  if(case STREQUAL "absolute")
    file(MAKE_DIRECTORY ${root}/modules)
    file(CREATE_LINK ${WORK}/outside/KivCam.txt ${root}/modules/KivCam.txt SYMBOLIC)
  elseif(case STREQUAL "relative")
    file(MAKE_DIRECTORY ${root}/modules)
    file(CREATE_LINK ../../outside/KivCam.txt ${root}/modules/KivCam.txt SYMBOLIC)
  else()
    file(CREATE_LINK ${WORK}/outside/modules ${root}/modules SYMBOLIC)
  endif()
  execute_process(COMMAND ${EMULATOR} ${HOST} run --module ${MODULE} --root ${root}
                          --session ${WORK}/session.txt
                  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${case} link: kivcam-host run answered ${status}:\n${out}${err}")
  endif()
  if(NOT err MATCHES "leads out of the game folder")
    message(FATAL_ERROR "${case} link: no word of the link leading out:\n${out}${err}")
  endif()
  if(NOT out MATCHES "1 frame: 0 placed, 1 fallback")
    message(FATAL_ERROR "${case} link: the outside file's record was placed:\n${out}${err}")
  endif()
endforeach()
file(REMOVE_RECURSE ${WORK})
message(STATUS "every link out of the game folder refused")
