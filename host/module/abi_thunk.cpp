/*
 * Calls a function through kiv_abi_call and judges afterwards what the callee left behind.
 * callThroughThunk puts the function, its arguments, the stack offset, the control word and the
 * register seeds into a ThunkFrame; once the call is over, inspect() compares the frame's before
 * and after values and records each broken rule. The setup and the list of violations are shared
 * by all calls and kept without a lock, so calls, setup changes and reads must not overlap across
 * threads.
 */
#include "host/module/abi_thunk.h"

#include <cstdio>
#include <cstring>

#include "host/module/abi_thunk_frame.h"

extern "C" {
KIV_THUNK_SYMBOL kivhost::ThunkFrame* kiv_abi_current = nullptr;
KIV_THUNK_SYMBOL std::uintptr_t kiv_abi_result = 0;
}

namespace kivhost {
namespace {

AbiCallSetup currentSetup;
std::vector<AbiViolation> violations;

// The control bits of the x87 control word (exception masks, precision,
// rounding, infinity) and of MXCSR (all but the sticky exception flags, which a
// callee's arithmetic may set).
constexpr std::uintptr_t kX87ControlBits = 0x1F3F;
// The six low bits are the sticky flags: 0x1F80 before and 0x1F81 after a call count as equal.
constexpr std::uintptr_t kMxcsrControlBits = 0xFFC0;

// digits is the least width, filled with zeros: hex(0x27F, 4) gives "0x027F".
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
  // Bits 8-9 choose the precision and bits 10-11 the rounding: 0x027F gives index 2, 53-bit, and
  // index 0, to nearest. A single clear bit among the low six is enough for "unmasked".
  std::string text = std::string(kPrecision[(word >> 8) & 3]) + ", " + kRounding[(word >> 10) & 3];
  text += (word & 0x3F) == 0x3F ? ", exceptions masked" : ", exceptions unmasked";
  return text;
}

void record(AbiRule rule, const char* name, std::string what) {
  // Once the list is full, later violations are dropped, so the earliest ones survive.
  if (violations.size() >= kMaxAbiViolations) return;
  violations.push_back({rule, name, std::move(what), currentSetup.stackOffset});
}

void inspect(const char* name, const ThunkFrame& frame) {
  const std::string function = name;
  // A call that faulted did not return normally, so its registers and stack pointer would say
  // nothing about the callee's conventions; the fault is recorded alone.
  if (frame.faulted != 0) {
    record(AbiRule::kFault, name, "exception " + hex(frame.faultCode, 8));
    return;
  }
  if (frame.spAfter != frame.spBefore) {
    // The stack grows downwards, so a callee that pops its own arguments leaves the pointer
    // higher: two 4-byte words removed give moved = 8. The signed casts let the opposite case come
    // out negative.
    const long long moved = static_cast<long long>(static_cast<std::intptr_t>(frame.spAfter) -
                                                   static_cast<std::intptr_t>(frame.spBefore));
    record(
        AbiRule::kStackBalance, name,
        function + " must use the C calling convention (cdecl): it " +
            (moved > 0 ? "removed " + std::to_string(moved) + " bytes of arguments"
                       : "returned with " + std::to_string(-moved) + " bytes more on the stack") +
            ", where the caller removes them");
  }
  const CalleeSavedRegisters& saved = calleeSavedRegisters();
  for (int i = 0; i < saved.count; ++i) {
    // Each changed register becomes a violation of its own, found by comparing it with the seed
    // given for this call.
    if (frame.after[i] == frame.seeds[i]) continue;
    record(AbiRule::kCalleeSaved, name,
           function + " changed " + saved.names[i] + " (" + hex(frame.seeds[i], 2 * kWord) +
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
  // Unlike the control words, this flag is not compared with its earlier state: the calling
  // conventions want it clear on return, as string instructions would otherwise run backwards.
  if ((frame.flagsAfter & kDirectionFlag) != 0) {
    record(AbiRule::kControlState, name,
           function + " returned with the direction flag set: clear it (cld) before returning");
  }
}

}  // namespace

// The fault recovery is handed every new setup, also one with recoverFaults off, so that it can
// follow the change.
void setAbiCallSetup(const AbiCallSetup& setup) {
  currentSetup = setup;
  installFaultRecovery(setup);
}

const AbiCallSetup& abiCallSetup() {
  return currentSetup;
}

// This is the live list, not a copy: later calls add to it and clearAbiViolations empties it.
const std::vector<AbiViolation>& abiViolations() {
  return violations;
}

void clearAbiViolations() {
  violations.clear();
}

const AbiViolation* firstAbiViolation(AbiRule rule) {
  for (const AbiViolation& violation : violations) {
    // The pointer leads into the vector, so it must not be kept across another call into the
    // module or a clear.
    if (violation.rule == rule) return &violation;
  }
  return nullptr;
}

std::uintptr_t callThroughThunk(const char* name, kiv::GenericFunction function,
                                const std::uintptr_t* arguments, int count) {
  // The frame is local, so a nested call works on one of its own and leaves the outer call's
  // values alone.
  ThunkFrame frame;
  std::memset(&frame, 0, sizeof frame);
  frame.function = reinterpret_cast<std::uintptr_t>(function);
  frame.count = static_cast<std::uintptr_t>(count);
  // The frame takes four words, so count must not exceed 4; ModuleFunction asserts this at compile
  // time. Unused words stay 0 from the memset.
  for (int i = 0; i < count && i < 4; ++i) frame.arguments[i] = arguments[i];
  frame.stackOffset = thunkStackOffset(currentSetup.stackOffset);
  frame.controlWord = currentSetup.x87ControlWord;
  const CalleeSavedRegisters& saved = calleeSavedRegisters();
  // The seeds stay in the frame because inspect() needs them for its comparison after the call.
  for (int i = 0; i < saved.count; ++i) frame.seeds[i] = saved.seeds[i];
  kiv_abi_call(&frame);
  inspect(name, frame);
  return frame.result;
}

}  // namespace kivhost
