#include "host/module/abi_thunk.h"

#include <cstdio>
#include <cstring>

#if defined(_WIN32)
#include <windows.h>
#elif defined(__linux__)
#include <ucontext.h>
#endif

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

#if !defined(__i386__) && !defined(__x86_64__)
#error "the checking thunk is written for i386 and x86-64"
#endif

namespace kivhost {

// One call through the thunk. The assembly below reaches the fields by their
// word index (kWord bytes each); the static_asserts hold the two together.
struct ThunkFrame {
  std::uintptr_t function;      // 0: the callee
  std::uintptr_t count;         // 1: argument words (i386: pushed; x86-64: registers)
  std::uintptr_t arguments[4];  // 2-5
  std::uintptr_t stackOffset;   // 6: i386: ESP mod 16 at the call
  std::uintptr_t controlWord;   // 7: x87 control word for the call, or 0
  std::uintptr_t seeds[6];      // 8-13: callee-saved registers at the call
  std::uintptr_t after[6];      // 14-19: the same registers after the return
  std::uintptr_t spBefore;      // 20: stack pointer at the call instruction
  std::uintptr_t spAfter;       // 21: stack pointer after the return
  std::uintptr_t result;        // 22: EAX / RAX
  std::uintptr_t cwBefore;      // 23: x87 control word at the call
  std::uintptr_t cwAfter;       // 24
  std::uintptr_t mxcsrBefore;   // 25
  std::uintptr_t mxcsrAfter;    // 26
  std::uintptr_t flagsBefore;   // 27: EFLAGS at the call
  std::uintptr_t flagsAfter;    // 28
  std::uintptr_t hostSp;        // 29: the thunk's own stack, for the way back
  std::uintptr_t outer;         // 30: the enclosing call's frame (calls nest)
  std::uintptr_t hostCw;        // 31: the host's control word and MXCSR,
  std::uintptr_t hostMxcsr;     // 32:   put back after every call
  std::uintptr_t faulted;       // 33: set by the fault handler (Win32)
  std::uintptr_t faultCode;     // 34
};

constexpr std::size_t kWord = sizeof(std::uintptr_t);
static_assert(offsetof(ThunkFrame, stackOffset) == 6 * kWord, "thunk frame layout");
static_assert(offsetof(ThunkFrame, seeds) == 8 * kWord, "thunk frame layout");
static_assert(offsetof(ThunkFrame, after) == 14 * kWord, "thunk frame layout");
static_assert(offsetof(ThunkFrame, hostSp) == 29 * kWord, "thunk frame layout");
static_assert(offsetof(ThunkFrame, faultCode) == 34 * kWord, "thunk frame layout");

}  // namespace kivhost

// The assembly's state: the innermost call in progress, and the callee's
// result while the thunk finds its frame again.
#if defined(_WIN32)
#define KIV_THUNK_SYMBOL
#else
#define KIV_THUNK_SYMBOL __attribute__((visibility("hidden")))
#endif
extern "C" {
KIV_THUNK_SYMBOL kivhost::ThunkFrame* kiv_abi_current = nullptr;
KIV_THUNK_SYMBOL std::uintptr_t kiv_abi_result = 0;
KIV_THUNK_SYMBOL void kiv_abi_call(kivhost::ThunkFrame* frame);
KIV_THUNK_SYMBOL void kiv_abi_recover();
}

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
#if defined(__i386__)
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
#else  // x86-64, System V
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
#endif
// clang-format on

namespace kivhost {
namespace {

AbiCallSetup currentSetup;
std::vector<AbiViolation> violations;

#if defined(__i386__)
constexpr int kSavedRegisters = 4;
const char* const kRegisterNames[kSavedRegisters] = {"EBX", "ESI", "EDI", "EBP"};
const std::uintptr_t kSeeds[kSavedRegisters] = {0x5EED0B01u, 0x5EED0B02u, 0x5EED0B03u, 0x5EED0B04u};
#else
constexpr int kSavedRegisters = 6;
const char* const kRegisterNames[kSavedRegisters] = {"RBX", "RBP", "R12", "R13", "R14", "R15"};
const std::uintptr_t kSeeds[kSavedRegisters] = {0x5EED00000000B001u, 0x5EED00000000B002u,
                                                0x5EED00000000B003u, 0x5EED00000000B004u,
                                                0x5EED00000000B005u, 0x5EED00000000B006u};
#endif

// The control bits of the x87 control word (exception masks, precision,
// rounding, infinity) and of MXCSR (all but the sticky exception flags, which a
// callee's arithmetic may set).
constexpr std::uintptr_t kX87ControlBits = 0x1F3F;
constexpr std::uintptr_t kMxcsrControlBits = 0xFFC0;
constexpr std::uintptr_t kDirectionFlag = 0x400;

std::string hex(std::uintptr_t value, int digits) {
  char text[24];
  std::snprintf(text, sizeof text, "0x%0*llX", digits, static_cast<unsigned long long>(value));
  return text;
}

// What a control word sets, for messages: "53-bit precision, rounding to
// nearest, exceptions masked".
std::string describeX87(std::uintptr_t word) {
  static const char* const kPrecision[] = {"24-bit precision", "reserved precision",
                                           "53-bit precision", "64-bit precision"};
  static const char* const kRounding[] = {"rounding to nearest", "rounding down", "rounding up",
                                          "rounding toward zero"};
  std::string text = std::string(kPrecision[(word >> 8) & 3]) + ", " + kRounding[(word >> 10) & 3];
  text += (word & 0x3F) == 0x3F ? ", exceptions masked" : ", exceptions unmasked";
  return text;
}

void record(AbiRule rule, const char* name, std::string what) {
  if (violations.size() >= kMaxAbiViolations) return;
  violations.push_back({rule, name, std::move(what), currentSetup.stackOffset});
}

void inspect(const char* name, const ThunkFrame& frame) {
  const std::string function = name;
  if (frame.faulted != 0) {
    record(AbiRule::kFault, name, "exception " + hex(frame.faultCode, 8));
    return;
  }
  if (frame.spAfter != frame.spBefore) {
    const long long moved = static_cast<long long>(static_cast<std::intptr_t>(frame.spAfter) -
                                                   static_cast<std::intptr_t>(frame.spBefore));
    record(
        AbiRule::kStackBalance, name,
        function + " must use the C calling convention (cdecl): it " +
            (moved > 0 ? "removed " + std::to_string(moved) + " bytes of arguments"
                       : "returned with " + std::to_string(-moved) + " bytes more on the stack") +
            ", where the caller removes them");
  }
  for (int i = 0; i < kSavedRegisters; ++i) {
    if (frame.after[i] == frame.seeds[i]) continue;
    record(AbiRule::kCalleeSaved, name,
           function + " changed " + kRegisterNames[i] + " (" + hex(frame.seeds[i], 2 * kWord) +
               " at the call, " + hex(frame.after[i], 2 * kWord) +
               " after it): a callee must keep " + calleeSavedRegisterNames() +
               " as the caller left them; save and restore it");
  }
  if ((frame.cwAfter & kX87ControlBits) != (frame.cwBefore & kX87ControlBits)) {
    record(AbiRule::kControlState, name,
           function + " left the x87 control word changed, from " + hex(frame.cwBefore, 4) + " (" +
               describeX87(frame.cwBefore) + ") to " + hex(frame.cwAfter, 4) + " (" +
               describeX87(frame.cwAfter) +
               "): the caller's floating-point settings are its own; restore the control word "
               "before returning");
  }
  if ((frame.mxcsrAfter & kMxcsrControlBits) != (frame.mxcsrBefore & kMxcsrControlBits)) {
    record(AbiRule::kControlState, name,
           function + " left MXCSR changed, from " + hex(frame.mxcsrBefore, 4) + " to " +
               hex(frame.mxcsrAfter, 4) +
               " (its rounding, flush-to-zero or exception masks): restore MXCSR before "
               "returning");
  }
  if ((frame.flagsAfter & kDirectionFlag) != 0) {
    record(AbiRule::kControlState, name,
           function + " returned with the direction flag set: clear it (cld) before returning");
  }
}

#if defined(_WIN32)
// While recoverFaults is on, a fault whose address lies in the module being
// called ends that call: the thunk resumes on the host's stack as if it had
// returned, and the call is recorded as faulted. Any other exception goes on
// to the process's own handling.
LONG CALLBACK recoverModuleFault(EXCEPTION_POINTERS* info) {
  ThunkFrame* const frame = kiv_abi_current;
  if (!currentSetup.recoverFaults || frame == nullptr) return EXCEPTION_CONTINUE_SEARCH;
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

void setAbiCallSetup(const AbiCallSetup& setup) {
  currentSetup = setup;
#if defined(_WIN32)
  static bool handlerInstalled = false;
  if (setup.recoverFaults && !handlerInstalled) {
    AddVectoredExceptionHandler(1, &recoverModuleFault);
    handlerInstalled = true;
  }
#endif
}

const AbiCallSetup& abiCallSetup() {
  return currentSetup;
}

const std::vector<AbiViolation>& abiViolations() {
  return violations;
}

void clearAbiViolations() {
  violations.clear();
}

const AbiViolation* firstAbiViolation(AbiRule rule) {
  for (const AbiViolation& violation : violations) {
    if (violation.rule == rule) return &violation;
  }
  return nullptr;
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
#elif defined(__x86_64__) && defined(__linux__)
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

const char* calleeSavedRegisterNames() {
#if defined(__i386__)
  return "EBX, ESI, EDI and EBP";
#else
  return "RBX, RBP and R12 to R15";
#endif
}

std::uintptr_t callThroughThunk(const char* name, kiv::GenericFunction function,
                                const std::uintptr_t* arguments, int count) {
  ThunkFrame frame;
  std::memset(&frame, 0, sizeof frame);
  frame.function = reinterpret_cast<std::uintptr_t>(function);
  frame.count = static_cast<std::uintptr_t>(count);
  for (int i = 0; i < count && i < 4; ++i) frame.arguments[i] = arguments[i];
#if defined(__i386__)
  frame.stackOffset = static_cast<std::uintptr_t>(currentSetup.stackOffset) & 12u;
#endif
  frame.controlWord = currentSetup.x87ControlWord;
  for (int i = 0; i < kSavedRegisters; ++i) frame.seeds[i] = kSeeds[i];
  kiv_abi_call(&frame);
  inspect(name, frame);
  return frame.result;
}

}  // namespace kivhost
