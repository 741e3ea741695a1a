# kivcam_finish_tests(): called at the end of each folder that adds tests.
# Every test ends: one that sets no TIMEOUT of its own gets 300 s, so a hang
# fails the run with the test's name instead of blocking it. In the Win32 build
# every test but wine-boot requires the fixture that brings Wine up
# (cmake/wine-boot.sh), so that Wine's services never hold ctest's pipes.
function(kivcam_finish_tests)
  get_property(folder_tests DIRECTORY PROPERTY TESTS)
  foreach(test ${folder_tests})
    get_test_property(${test} TIMEOUT timeout)
    if(NOT timeout)
      set_tests_properties(${test} PROPERTIES TIMEOUT 300)
    endif()
    if(WIN32 AND NOT test STREQUAL "wine-boot")
      set_tests_properties(${test} PROPERTIES FIXTURES_REQUIRED wine)
    endif()
  endforeach()
endfunction()
