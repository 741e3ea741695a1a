# Runs neovim_test.lua in headless Neovim on a copy of the fixture in WORK,
# with Neovim's state kept there too.
# -DNVIM= -DHOST= -DFIXTURE= -DWORK= -DSCRIPT=
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK}/modules)
file(COPY ${FIXTURE} DESTINATION ${WORK}/modules)
get_filename_component(name ${FIXTURE} NAME)
set(ENV{XDG_STATE_HOME} ${WORK}/state)
set(ENV{XDG_DATA_HOME} ${WORK}/data)
set(ENV{XDG_CONFIG_HOME} ${WORK}/config)
set(ENV{KIVCAM_LSP_HOST} ${HOST})
set(ENV{KIVCAM_LSP_FILE} ${WORK}/modules/${name})
execute_process(COMMAND ${NVIM} --headless --clean -u NONE -n -c "luafile ${SCRIPT}"
                RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err TIMEOUT 150)
message("${out}${err}")
if(NOT status EQUAL 0)
  message(FATAL_ERROR "the Neovim test failed (status ${status})")
endif()
