# Read by cpack (CPACK_PROJECT_CONFIG_FILE) before it makes the release
# archive: the archive's file dates are the commit's, so that an archive made
# twice from one commit is the same file. CPack takes every entry's date from
# SOURCE_DATE_EPOCH; one set by the caller is kept. Outside a git checkout the
# files keep their own dates.
if(NOT DEFINED ENV{SOURCE_DATE_EPOCH})
  execute_process(COMMAND git -C "${CPACK_KIVCAM_SOURCE_DIR}" log -1 --format=%ct
                  RESULT_VARIABLE status OUTPUT_VARIABLE epoch ERROR_QUIET
                  OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(status EQUAL 0 AND epoch MATCHES "^[0-9]+$")
    set(ENV{SOURCE_DATE_EPOCH} ${epoch})
  endif()
endif()
