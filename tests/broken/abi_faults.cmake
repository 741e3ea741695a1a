# Modules with one binary-interface fault each, for validate's thunked checks,
# and their tests. Each must fail exactly the check meant for it, with a
# message that names the fault. Included from CMakeLists.txt after
# kivcam_validate_test is defined.
set(kivcam_abi_faults clobber_register x87_control)
if(WIN32)
  list(APPEND kivcam_abi_faults stdcall_export stack_alignment x87_math)
endif()
foreach(fault ${kivcam_abi_faults})
  kivcam_broken_module(broken-${fault} ${fault}.cpp)
endforeach()
if(WIN32)
  # Exported as DLLInit, not DLLInit@12: the fault is the convention alone.
  target_sources(broken-stdcall_export PRIVATE stdcall_export.def)
  target_link_options(broken-stdcall_export PRIVATE -Wl,--kill-at)
  # A source option comes after the shared flags' -mfpmath=sse, so it wins.
  set_source_files_properties(x87_math.cpp PROPERTIES COMPILE_OPTIONS -mfpmath=387)
endif()

# The checks that drive every export and callback, SKIPPED when a module
# crashes in its placement or hangs in its keys: placement and keys report it.
# (x87-precision places frames and presses no key.)
set(kivcam_abi_skipped_by_keys "SKIPPED callee-saved-registers" "SKIPPED control-state")
if(WIN32)
  list(APPEND kivcam_abi_skipped_by_keys "SKIPPED calling-convention" "SKIPPED stack-alignment")
endif()
set(kivcam_abi_skipped ${kivcam_abi_skipped_by_keys})
if(WIN32)
  list(APPEND kivcam_abi_skipped "SKIPPED x87-precision")
endif()

kivcam_validate_test(validate-clobber-register EXIT 1
                     MODULE $<TARGET_FILE:broken-clobber_register>
                     NOT_PASSING "FAIL callee-saved-registers"
                     SEEN callee-saved-registers "CamKeyDown changed .BX .*save and restore it")
kivcam_validate_test(validate-x87-control EXIT 1 MODULE $<TARGET_FILE:broken-x87_control>
                     NOT_PASSING "FAIL control-state"
                     SEEN control-state
                          "CamKeyDown left the x87 control word changed, from 0x.+ to 0x007F .24-bit precision")
set(abi_fault_tests validate-clobber-register validate-x87-control)
if(WIN32)
  kivcam_validate_test(validate-stdcall-export EXIT 1 MODULE $<TARGET_FILE:broken-stdcall_export>
                       NOT_PASSING "FAIL calling-convention"
                       SEEN calling-convention
                            "DLLInit must use the C calling convention .cdecl.: it removed 12 bytes of arguments")
  kivcam_validate_test(validate-stack-alignment EXIT 1 MODULE $<TARGET_FILE:broken-stack_alignment>
                       NOT_PASSING "FAIL stack-alignment"
                       SEEN stack-alignment
                            "CamKeyDown faulted .* with the stack 4, 8 and 12 bytes past a 16-byte boundary")
  # x87-precision is KivCam's own rule: the module keeps the host contract,
  # and the verdict says what its results risk.
  kivcam_validate_test(validate-x87-math EXIT 1 MODULE $<TARGET_FILE:broken-x87_math>
                       NOT_PASSING "FAIL x87-precision"
                       VERDICT "^[0-9]+ passed, 1 failed, 0 skipped: the module keeps the host contract, but its results are at risk: they depend on the x87 precision that the host's process has set$"
                       SEEN x87-precision
                            "HostAdjust's argument 1: 1 at 53-bit precision, 1.00000011920928.* at 24-bit")
  list(APPEND abi_fault_tests validate-stdcall-export validate-stack-alignment validate-x87-math)
endif()
set_tests_properties(${abi_fault_tests} PROPERTIES TIMEOUT 300)
