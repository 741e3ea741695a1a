// What the checking thunk's shared code (abi_thunk.cpp) and the code of each
// architecture (abi_thunk_i386.cpp, abi_thunk_x86_64.cpp: the assembly, the
// registers, the fault's way back) share: one call's frame, as the assembly
// reaches it, and the assembly's own symbols.
#ifndef KIVCAM_HOST_MODULE_ABI_THUNK_FRAME_H
#define KIVCAM_HOST_MODULE_ABI_THUNK_FRAME_H

#include <cstddef>
#include <cstdint>

#include "host/module/abi_thunk.h"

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

// The direction flag of EFLAGS.
constexpr std::uintptr_t kDirectionFlag = 0x400;

// The architecture's callee-saved registers, in the order of the frame's
// seeds, with the values the thunk seeds them with.
struct CalleeSavedRegisters {
  int count;
  const char* const* names;
  const std::uintptr_t* seeds;
};
const CalleeSavedRegisters& calleeSavedRegisters();

// The frame's stackOffset for the offset the call setup asks: i386 calls with
// the stack that many bytes past a 16-byte boundary (a multiple of 4);
// x86-64 always at the boundary.
std::uintptr_t thunkStackOffset(int asked);

// Installs, once setup asks for it, what turns a fault in the called module
// into the end of the call (Win32: a vectored exception handler); elsewhere
// the guarded pages' handler does it.
void installFaultRecovery(const AbiCallSetup& setup);

}  // namespace kivhost

// The assembly's state: the innermost call in progress, and the callee's
// result while the thunk finds its frame again.
#if defined(_WIN32)
#define KIV_THUNK_SYMBOL
#else
#define KIV_THUNK_SYMBOL __attribute__((visibility("hidden")))
#endif
extern "C" {
KIV_THUNK_SYMBOL extern kivhost::ThunkFrame* kiv_abi_current;
KIV_THUNK_SYMBOL extern std::uintptr_t kiv_abi_result;
KIV_THUNK_SYMBOL void kiv_abi_call(kivhost::ThunkFrame* frame);
KIV_THUNK_SYMBOL void kiv_abi_recover();
}

#endif  // KIVCAM_HOST_MODULE_ABI_THUNK_FRAME_H
