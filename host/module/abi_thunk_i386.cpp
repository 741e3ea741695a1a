// The checking thunk on i386 (the Win32 build): the assembly that makes a
// cdecl call on a stack of its own, EBX, ESI, EDI and EBP, and the way back to
// the host after a fault in the module.
#if !defined(__i386__)
#error "abi_thunk_i386.cpp is the thunk of i386"
#endif

#if defined(_WIN32)
#include <windows.h>
#endif

#include <cstdint>

#include "host/module/abi_thunk.h"
#include "host/module/abi_thunk_frame.h"

// How a call goes:
//   save the host's callee-saved registers, control word and MXCSR; link the
//   frame in; build a stack of its own below the host's (i386: the arguments
//   at a stack pointer that is stackOffset past a 16-byte boundary; x86-64:
//   the arguments in registers and the stack 16-byte aligned); load the
//   control word asked for; note the stack pointer, control word, MXCSR and
//   flags; seed the callee-saved registers; call. After the return: note the
//   stack pointer and the registers before anything changes them, go back to
//   the host's stack, note flags, control word and MXCSR, and put the host's
//   own back. A fault handler resumes at kiv_abi_recover with EAX (RAX)
//   holding the frame and ESP (RSP) the host's stack.
// clang-format off
// clang-format off
#if defined(_WIN32)
#define KIV_ASM_NAME(name) "_" #name
#else
#define KIV_ASM_NAME(name) #name
#endif
asm(R"(
  .text
  .set KIV_F_FUNCTION, 0
  .set KIV_F_COUNT, 1*4
  .set KIV_F_ARGUMENTS, 2*4
  .set KIV_F_OFFSET, 6*4
  .set KIV_F_CONTROL, 7*4
  .set KIV_F_SEEDS, 8*4
  .set KIV_F_AFTER, 14*4
  .set KIV_F_SP_BEFORE, 20*4
  .set KIV_F_SP_AFTER, 21*4
  .set KIV_F_RESULT, 22*4
  .set KIV_F_CW_BEFORE, 23*4
  .set KIV_F_CW_AFTER, 24*4
  .set KIV_F_MXCSR_BEFORE, 25*4
  .set KIV_F_MXCSR_AFTER, 26*4
  .set KIV_F_FLAGS_BEFORE, 27*4
  .set KIV_F_FLAGS_AFTER, 28*4
  .set KIV_F_HOST_SP, 29*4
  .set KIV_F_OUTER, 30*4
  .set KIV_F_HOST_CW, 31*4
  .set KIV_F_HOST_MXCSR, 32*4
  .globl )" KIV_ASM_NAME(kiv_abi_call) R"(
)" KIV_ASM_NAME(kiv_abi_call) R"(:
  pushl %ebp
  pushl %ebx
  pushl %esi
  pushl %edi
  movl 20(%esp), %eax
  movl %esp, KIV_F_HOST_SP(%eax)
  fnstcw KIV_F_HOST_CW(%eax)
  stmxcsr KIV_F_HOST_MXCSR(%eax)
  movl )" KIV_ASM_NAME(kiv_abi_current) R"(, %ecx
  movl %ecx, KIV_F_OUTER(%eax)
  movl %eax, )" KIV_ASM_NAME(kiv_abi_current) R"(
  leal -64(%esp), %edx
  andl $-16, %edx
  addl KIV_F_OFFSET(%eax), %edx
  movl KIV_F_COUNT(%eax), %ecx
1:
  testl %ecx, %ecx
  jz 2f
  decl %ecx
  movl KIV_F_ARGUMENTS(%eax,%ecx,4), %esi
  movl %esi, (%edx,%ecx,4)
  jmp 1b
2:
  cmpl $0, KIV_F_CONTROL(%eax)
  je 3f
  fldcw KIV_F_CONTROL(%eax)
3:
  movl %edx, %esp
  movl %esp, KIV_F_SP_BEFORE(%eax)
  fnstcw KIV_F_CW_BEFORE(%eax)
  stmxcsr KIV_F_MXCSR_BEFORE(%eax)
  pushfl
  popl KIV_F_FLAGS_BEFORE(%eax)
  movl KIV_F_SEEDS(%eax), %ebx
  movl KIV_F_SEEDS+4(%eax), %esi
  movl KIV_F_SEEDS+8(%eax), %edi
  movl KIV_F_SEEDS+12(%eax), %ebp
  call *KIV_F_FUNCTION(%eax)
  movl %eax, )" KIV_ASM_NAME(kiv_abi_result) R"(
  movl )" KIV_ASM_NAME(kiv_abi_current) R"(, %eax
  movl %esp, KIV_F_SP_AFTER(%eax)
  movl %ebx, KIV_F_AFTER(%eax)
  movl %esi, KIV_F_AFTER+4(%eax)
  movl %edi, KIV_F_AFTER+8(%eax)
  movl %ebp, KIV_F_AFTER+12(%eax)
  movl KIV_F_HOST_SP(%eax), %esp
  pushfl
  popl KIV_F_FLAGS_AFTER(%eax)
  cld
  fnstcw KIV_F_CW_AFTER(%eax)
  stmxcsr KIV_F_MXCSR_AFTER(%eax)
  movl )" KIV_ASM_NAME(kiv_abi_result) R"(, %ecx
  movl %ecx, KIV_F_RESULT(%eax)
4:
  fnclex
  fldcw KIV_F_HOST_CW(%eax)
  ldmxcsr KIV_F_HOST_MXCSR(%eax)
  movl KIV_F_OUTER(%eax), %ecx
  movl %ecx, )" KIV_ASM_NAME(kiv_abi_current) R"(
  popl %edi
  popl %esi
  popl %ebx
  popl %ebp
  ret
  .globl )" KIV_ASM_NAME(kiv_abi_recover) R"(
)" KIV_ASM_NAME(kiv_abi_recover) R"(:
  fninit
  jmp 4b
  .text
)");
// clang-format on

namespace kivhost {
namespace {

constexpr int kSavedRegisters = 4;
const char* const kRegisterNames[kSavedRegisters] = {"EBX", "ESI", "EDI", "EBP"};
const std::uintptr_t kSeeds[kSavedRegisters] = {0x5EED0B01u, 0x5EED0B02u, 0x5EED0B03u, 0x5EED0B04u};

#if defined(_WIN32)
// While recoverFaults is on, a fault whose address lies in the module being
// called ends that call: the thunk resumes on the host's stack as if it had
// returned, and the call is recorded as faulted. Any other exception goes on
// to the process's own handling.
LONG CALLBACK recoverModuleFault(EXCEPTION_POINTERS* info) {
  ThunkFrame* const frame = kiv_abi_current;
  if (!abiCallSetup().recoverFaults || frame == nullptr) return EXCEPTION_CONTINUE_SEARCH;
  const DWORD code = info->ExceptionRecord->ExceptionCode;
  if ((code & 0xF0000000u) != 0xC0000000u) return EXCEPTION_CONTINUE_SEARCH;
  const DWORD flags =
      GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT;
  HMODULE faulting = nullptr, called = nullptr;
  if (!GetModuleHandleExW(flags, static_cast<LPCWSTR>(info->ExceptionRecord->ExceptionAddress),
                          &faulting) ||
      !GetModuleHandleExW(flags, reinterpret_cast<LPCWSTR>(frame->function), &called) ||
      faulting != called) {
    return EXCEPTION_CONTINUE_SEARCH;
  }
  return resumeHostAfterFault(info->ContextRecord, code) ? EXCEPTION_CONTINUE_EXECUTION
                                                         : EXCEPTION_CONTINUE_SEARCH;
}
#endif

}  // namespace

const CalleeSavedRegisters& calleeSavedRegisters() {
  static const CalleeSavedRegisters registers = {kSavedRegisters, kRegisterNames, kSeeds};
  return registers;
}

const char* calleeSavedRegisterNames() {
  return "EBX, ESI, EDI and EBP";
}

std::uintptr_t thunkStackOffset(int asked) {
  return static_cast<std::uintptr_t>(asked) & 12u;
}

void installFaultRecovery(const AbiCallSetup& setup) {
#if defined(_WIN32)
  static bool handlerInstalled = false;
  if (setup.recoverFaults && !handlerInstalled) {
    AddVectoredExceptionHandler(1, &recoverModuleFault);
    handlerInstalled = true;
  }
#else
  static_cast<void>(setup);
#endif
}

bool resumeHostAfterFault(void* context, unsigned long code) {
  ThunkFrame* const frame = kiv_abi_current;
  if (frame == nullptr) return false;
#if defined(_WIN32)
  CONTEXT* const cpu = static_cast<CONTEXT*>(context);
  cpu->Eax = static_cast<DWORD>(reinterpret_cast<std::uintptr_t>(frame));
  cpu->Esp = static_cast<DWORD>(frame->hostSp);
  cpu->Eip = static_cast<DWORD>(reinterpret_cast<std::uintptr_t>(&kiv_abi_recover));
  cpu->EFlags &= ~static_cast<DWORD>(kDirectionFlag);
#else
  static_cast<void>(context);
  return false;
#endif
  frame->faulted = 1;
  frame->faultCode = code;
  return true;
}

}  // namespace kivhost
