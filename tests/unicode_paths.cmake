cmake_minimum_required(VERSION 3.25)
# The real program with paths outside any ANSI code page: the module, the game
# folder, the session, check's file and validate's children all under a folder
# named "ünï 日本".
#   cmake -DHOST=program [-DEMULATOR=wrapper] -DMODULE=path -DEXAMPLES=folder -DWORK=folder
#         -P unicode_paths.cmake
set(folder "${WORK}/ünï 日本")
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY "${folder}/modules")
get_filename_component(module_name ${MODULE} NAME)
file(COPY ${MODULE} DESTINATION "${folder}")
file(COPY ${EXAMPLES}/modules/KivCam.txt DESTINATION "${folder}/modules")
file(COPY ${EXAMPLES}/session.txt DESTINATION "${folder}")
set(module "${folder}/${module_name}")

function(expect_success what)
  execute_process(COMMAND ${EMULATOR} ${HOST} ${ARGN} RESULT_VARIABLE status OUTPUT_VARIABLE out
                  ERROR_VARIABLE err)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${what} answered ${status}:\n${out}${err}")
  endif()
  set(out "${out}" PARENT_SCOPE)
endfunction()

expect_success("run" run --module "${module}" --root "${folder}" --session "${folder}/session.txt")
if(NOT out MATCHES "8 frames: 7 placed, 1 fallback")
  message(FATAL_ERROR "run did not replay the example:\n${out}")
endif()
expect_success("check" check "${folder}/modules/KivCam.txt")
if(NOT out MATCHES "日本/modules/KivCam.txt: no problems")
  message(FATAL_ERROR "check did not name its file as given:\n${out}")
endif()
expect_success("validate" validate --module "${module}")
file(REMOVE_RECURSE ${WORK})
