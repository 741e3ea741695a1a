// The checking thunk on x86-64 (the native build, System V): the assembly
// that makes a call with the arguments in registers, RBX, RBP and R12 to R15,
// and the way back to the host after a fault in the module.
#if !defined(__x86_64__)
#error "abi_thunk_x86_64.cpp is the thunk of x86-64"
#endif

#if defined(__linux__)
#include <ucontext.h>
#endif

#include <cstdint>

#include "host/module/abi_thunk.h"
#include "host/module/abi_thunk_frame.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KIV_ADDRESS_SANITIZER 1
#endif
#endif
#if !defined(KIV_ADDRESS_SANITIZER) && defined(__SANITIZE_ADDRESS__)
#define KIV_ADDRESS_SANITIZER 1
#endif
#if !defined(KIV_ADDRESS_SANITIZER)
#define KIV_ADDRESS_SANITIZER 0
#endif
#if KIV_ADDRESS_SANITIZER
#include <sanitizer/asan_interface.h>
#endif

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
asm(R"(
  .text
  .set KIV_F_FUNCTION, 0
  .set KIV_F_ARGUMENTS, 2*8
  .set KIV_F_CONTROL, 7*8
  .set KIV_F_SEEDS, 8*8
  .set KIV_F_AFTER, 14*8
  .set KIV_F_SP_BEFORE, 20*8
  .set KIV_F_SP_AFTER, 21*8
  .set KIV_F_RESULT, 22*8
  .set KIV_F_CW_BEFORE, 23*8
  .set KIV_F_CW_AFTER, 24*8
  .set KIV_F_MXCSR_BEFORE, 25*8
  .set KIV_F_MXCSR_AFTER, 26*8
  .set KIV_F_FLAGS_BEFORE, 27*8
  .set KIV_F_FLAGS_AFTER, 28*8
  .set KIV_F_HOST_SP, 29*8
  .set KIV_F_OUTER, 30*8
  .set KIV_F_HOST_CW, 31*8
  .set KIV_F_HOST_MXCSR, 32*8
  .globl kiv_abi_call
  .hidden kiv_abi_call
  .type kiv_abi_call, @function
kiv_abi_call:
  pushq %rbp
  pushq %rbx
  pushq %r12
  pushq %r13
  pushq %r14
  pushq %r15
  movq %rdi, %rax
  movq %rsp, KIV_F_HOST_SP(%rax)
  fnstcw KIV_F_HOST_CW(%rax)
  stmxcsr KIV_F_HOST_MXCSR(%rax)
  movq kiv_abi_current(%rip), %rcx
  movq %rcx, KIV_F_OUTER(%rax)
  movq %rax, kiv_abi_current(%rip)
  leaq -64(%rsp), %rsp
  andq $-16, %rsp
  cmpq $0, KIV_F_CONTROL(%rax)
  je 3f
  fldcw KIV_F_CONTROL(%rax)
3:
  movq %rsp, KIV_F_SP_BEFORE(%rax)
  fnstcw KIV_F_CW_BEFORE(%rax)
  stmxcsr KIV_F_MXCSR_BEFORE(%rax)
  pushfq
  popq KIV_F_FLAGS_BEFORE(%rax)
  movq KIV_F_ARGUMENTS(%rax), %rdi
  movq KIV_F_ARGUMENTS+8(%rax), %rsi
  movq KIV_F_ARGUMENTS+16(%rax), %rdx
  movq KIV_F_ARGUMENTS+24(%rax), %rcx
  movq KIV_F_SEEDS(%rax), %rbx
  movq KIV_F_SEEDS+8(%rax), %rbp
  movq KIV_F_SEEDS+16(%rax), %r12
  movq KIV_F_SEEDS+24(%rax), %r13
  movq KIV_F_SEEDS+32(%rax), %r14
  movq KIV_F_SEEDS+40(%rax), %r15
  movq KIV_F_FUNCTION(%rax), %r11
  call *%r11
  movq %rax, kiv_abi_result(%rip)
  movq kiv_abi_current(%rip), %rax
  movq %rsp, KIV_F_SP_AFTER(%rax)
  movq %rbx, KIV_F_AFTER(%rax)
  movq %rbp, KIV_F_AFTER+8(%rax)
  movq %r12, KIV_F_AFTER+16(%rax)
  movq %r13, KIV_F_AFTER+24(%rax)
  movq %r14, KIV_F_AFTER+32(%rax)
  movq %r15, KIV_F_AFTER+40(%rax)
  movq KIV_F_HOST_SP(%rax), %rsp
  pushfq
  popq KIV_F_FLAGS_AFTER(%rax)
  cld
  fnstcw KIV_F_CW_AFTER(%rax)
  stmxcsr KIV_F_MXCSR_AFTER(%rax)
  movq kiv_abi_result(%rip), %rcx
  movq %rcx, KIV_F_RESULT(%rax)
4:
  fnclex
  fldcw KIV_F_HOST_CW(%rax)
  ldmxcsr KIV_F_HOST_MXCSR(%rax)
  movq KIV_F_OUTER(%rax), %rcx
  movq %rcx, kiv_abi_current(%rip)
  popq %r15
  popq %r14
  popq %r13
  popq %r12
  popq %rbx
  popq %rbp
  ret
  .size kiv_abi_call, .-kiv_abi_call
  .globl kiv_abi_recover
  .hidden kiv_abi_recover
  .type kiv_abi_recover, @function
kiv_abi_recover:
  fninit
  jmp 4b
  .size kiv_abi_recover, .-kiv_abi_recover
  .text
)");
// clang-format on

namespace kivhost {
namespace {

constexpr int kSavedRegisters = 6;
const char* const kRegisterNames[kSavedRegisters] = {"RBX", "RBP", "R12", "R13", "R14", "R15"};
const std::uintptr_t kSeeds[kSavedRegisters] = {0x5EED00000000B001u, 0x5EED00000000B002u,
                                                0x5EED00000000B003u, 0x5EED00000000B004u,
                                                0x5EED00000000B005u, 0x5EED00000000B006u};

}  // namespace

const CalleeSavedRegisters& calleeSavedRegisters() {
  static const CalleeSavedRegisters registers = {kSavedRegisters, kRegisterNames, kSeeds};
  return registers;
}

const char* calleeSavedRegisterNames() {
  return "RBX, RBP and R12 to R15";
}

std::uintptr_t thunkStackOffset(int) {
  return 0;
}

void installFaultRecovery(const AbiCallSetup&) {}

bool resumeHostAfterFault(void* context, unsigned long code) {
  ThunkFrame* const frame = kiv_abi_current;
  if (frame == nullptr) return false;
#if defined(__linux__)
  greg_t* const registers = static_cast<ucontext_t*>(context)->uc_mcontext.gregs;
#if KIV_ADDRESS_SANITIZER
  // The module's abandoned frames leave their poisoned red zones behind, on
  // the stack the host uses next.
  const std::uintptr_t sp = static_cast<std::uintptr_t>(registers[REG_RSP]);
  if (sp < frame->hostSp) {
    __asan_unpoison_memory_region(reinterpret_cast<void*>(sp), frame->hostSp - sp);
  }
#endif
  registers[REG_RAX] = static_cast<greg_t>(reinterpret_cast<std::uintptr_t>(frame));
  registers[REG_RSP] = static_cast<greg_t>(frame->hostSp);
  registers[REG_RIP] = static_cast<greg_t>(reinterpret_cast<std::uintptr_t>(&kiv_abi_recover));
  registers[REG_EFL] &= ~static_cast<greg_t>(kDirectionFlag);
#else
  static_cast<void>(context);
  return false;
#endif
  frame->faulted = 1;
  frame->faultCode = code;
  return true;
}

}  // namespace kivhost
