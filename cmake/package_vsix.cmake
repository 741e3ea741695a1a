# Packages the VS Code extension: its files copied into STAGE, its npm
# packages installed there by npm ci when its lock file changed (the cache
# in the build tree too), every file dated as the commit is so that the .vsix
# made again from the commit is the same, and vsce's package written to VSIX.
#   cmake -DSOURCE= -DSTAGE= -DNPM= -DFILES=a|b -DVSIX= -DSOURCE_DIR= -P package_vsix.cmake
string(REPLACE "|" ";" FILES "${FILES}")
file(MAKE_DIRECTORY ${STAGE})
set(installed_lock ${STAGE}/node_modules/.kivcam-lock.json)
set(install TRUE)
if(EXISTS ${installed_lock})
  file(SHA256 ${installed_lock} had)
  file(SHA256 ${SOURCE}/package-lock.json wanted)
  if(had STREQUAL wanted)
    set(install FALSE)
  endif()
endif()
foreach(name ${FILES})
  configure_file(${SOURCE}/${name} ${STAGE}/${name} COPYONLY)
endforeach()
if(install)
  execute_process(COMMAND ${NPM} ci --no-audit --no-fund --loglevel=error
                          --cache ${STAGE}/../npm-cache
                  WORKING_DIRECTORY ${STAGE} RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "npm ci in ${STAGE} failed (${status})")
  endif()
  configure_file(${SOURCE}/package-lock.json ${installed_lock} COPYONLY)
endif()

# The extension's main file parses, and the client it requires is installed.
get_filename_component(node_folder ${NPM} DIRECTORY)
find_program(node NAMES node nodejs HINTS ${node_folder})
foreach(step "--check;extension.js" "-e;require.resolve('vscode-languageclient/node')")
  execute_process(COMMAND ${node} ${step} WORKING_DIRECTORY ${STAGE} RESULT_VARIABLE status
                  ERROR_VARIABLE output)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "the extension in ${STAGE} fails node ${step}:\n${output}")
  endif()
endforeach()

execute_process(COMMAND git -C ${SOURCE_DIR} log -1 --format=%ct RESULT_VARIABLE status
                OUTPUT_VARIABLE epoch ERROR_QUIET OUTPUT_STRIP_TRAILING_WHITESPACE)
if(DEFINED ENV{SOURCE_DATE_EPOCH})
  set(epoch $ENV{SOURCE_DATE_EPOCH})
endif()
if(epoch MATCHES "^[0-9]+$")
  execute_process(COMMAND find ${STAGE} -exec touch -h -d @${epoch} {} +)
endif()
execute_process(COMMAND ${STAGE}/node_modules/.bin/vsce package --skip-license
                        --allow-missing-repository --out ${VSIX}
                WORKING_DIRECTORY ${STAGE} RESULT_VARIABLE status OUTPUT_VARIABLE output
                ERROR_VARIABLE output)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "vsce package failed (${status}):\n${output}")
endif()
