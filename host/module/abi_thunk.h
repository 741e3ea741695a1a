// Calls into a module through a checking thunk, so that the stand-in host sees
// the binary-interface faults that crash a real host: a callee that removes
// its own arguments (__stdcall in place of cdecl), one that changes a
// callee-saved register, the x87 control word, MXCSR or the direction flag,
// and (Win32) one that assumes more stack alignment than 4 bytes.
//
// Every export and callback the host calls goes through callThroughThunk. The
// thunk seeds the callee-saved registers with known values, calls on a stack
// of its own making, records what the callee left, and then puts the host's own
// registers, control words and stack back, so that a faulty module cannot
// corrupt the host: a fault is recorded as an AbiViolation, nothing more.
// Calls come one at a time (a module's callback may be called while one of its
// exports runs: the thunk nests).
#ifndef KIVCAM_HOST_MODULE_ABI_THUNK_H
#define KIVCAM_HOST_MODULE_ABI_THUNK_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <type_traits>
#include <vector>

#include "host/module/module_call.h"
#include "kivcam/interface.h"

namespace kivhost {

// How calls into the module are made from now on.
struct AbiCallSetup {
  // Win32: the stack pointer at the call instruction (where the arguments
  // start) is this many bytes past a 16-byte boundary: 0, 4, 8 or 12. A host
  // built with Microsoft's compiler guarantees 4-byte alignment only. The
  // native build always calls with the 16 bytes its ABI requires.
  int stackOffset = 0;
  // The x87 control word loaded for the call (0x027F: 53-bit precision, the
  // real host's default; 0x007F: 24-bit), or 0 for the host's own.
  std::uint16_t x87ControlWord = 0;
  // Win32: a fault inside the module ends the call at once, recorded as a
  // kFault violation, instead of ending the process.
  bool recoverFaults = false;
};

void setAbiCallSetup(const AbiCallSetup& setup);
const AbiCallSetup& abiCallSetup();

// The x87 control words of the checks: all exceptions masked, rounding to
// nearest, and 53-bit or 24-bit precision.
constexpr std::uint16_t kX87Double = 0x027F;
constexpr std::uint16_t kX87Single = 0x007F;

enum class AbiRule {
  kStackBalance,  // the stack pointer after the return equals the one before
  kCalleeSaved,   // EBX, ESI, EDI, EBP (x86-64: RBX, RBP, R12-R15) kept
  kControlState,  // x87 control word, MXCSR control bits, direction flag kept
  kFault,         // the call faulted (recoverFaults, or guarded memory)
};

struct AbiViolation {
  AbiRule rule;
  std::string function;  // "DLLInit", "CamKeyDown"...
  std::string what;      // one sentence: the fault and its fix
  int stackOffset = 0;   // the setup's offset at the call
};

// What the calls since the last clear did wrong, in order (at most the first
// kMaxAbiViolations are kept).
const std::vector<AbiViolation>& abiViolations();
void clearAbiViolations();
constexpr std::size_t kMaxAbiViolations = 256;
// The first violation of that rule, or null.
const AbiViolation* firstAbiViolation(AbiRule rule);

// From a fault handler: ends the innermost call into the module at once, as
// if it had returned 0, by setting the interrupted context (a ucontext_t
// natively, a CONTEXT on Win32) to resume the thunk on the host's stack; the
// call is recorded as a kFault violation with code. False (the context
// untouched) when no call is under way, or on a platform without recovery.
bool resumeHostAfterFault(void* context, unsigned long code);

// The names of the registers a callee must keep, as the messages give them.
const char* calleeSavedRegisterNames();

// Calls function with up to four argument words (integers and addresses,
// each widened to a word) through the thunk; answers the callee's integer
// result register. name names the export or callback in violations.
std::uintptr_t callThroughThunk(const char* name, kiv::GenericFunction function,
                                const std::uintptr_t* arguments, int count);

// A module's export or callback, called through the thunk with its own
// signature: a drop-in for the plain function pointer.
template <typename Fn>
class ModuleFunction;

template <typename R, typename... A>
class ModuleFunction<R (*)(A...)> {
 public:
  using Pointer = R (*)(A...);
  ModuleFunction(std::nullptr_t = nullptr) {}
  // name is the function's own name, as the thunk's findings give it; call is
  // what the call is marked as while it runs (host/module/module_call.h), the
  // name itself unless given.
  ModuleFunction(Pointer function, const char* name, const char* call = nullptr)
      : function_(function), name_(name), call_(call != nullptr ? call : name) {}

  R operator()(A... args) const {
    static_assert(sizeof...(A) <= 4, "at most four argument words");
    ModuleCallMark call(call_);
    const std::uintptr_t words[sizeof...(A) + 1] = {word(args)...};
    const std::uintptr_t result = callThroughThunk(
        name_, reinterpret_cast<kiv::GenericFunction>(function_), words, sizeof...(A));
    if constexpr (std::is_void_v<R>) {
      (void)result;
    } else if constexpr (std::is_pointer_v<R>) {
      // The result register holds the address the module answered.
      return reinterpret_cast<R>(result);  // NOLINT(performance-no-int-to-ptr)
    } else {
      static_assert(std::is_integral_v<R> && sizeof(R) <= sizeof(std::uintptr_t),
                    "an integer or address result");
      return static_cast<R>(result);
    }
  }

  Pointer get() const { return function_; }
  explicit operator bool() const { return function_ != nullptr; }

 private:
  template <typename T>
  static std::uintptr_t word(T value) {
    if constexpr (std::is_pointer_v<T>) {
      return reinterpret_cast<std::uintptr_t>(value);
    } else {
      static_assert(std::is_integral_v<T> && sizeof(T) <= sizeof(std::uintptr_t),
                    "integer and address arguments only");
      // Signed values keep their sign in the wider word; the callee reads the
      // low 32 bits either way.
      return static_cast<std::uintptr_t>(value);
    }
  }

  Pointer function_ = nullptr;
  const char* name_ = "";
  const char* call_ = "";
};

// Calls the callback of type Fn stored in a callback slot through the thunk,
// marked as call while it runs.
template <typename Fn, typename... Args>
auto callModule(const char* name, const char* call, kiv::GenericFunction function, Args... args) {
  return ModuleFunction<Fn>(reinterpret_cast<Fn>(function), name, call)(args...);
}

// The same, marked by its name.
template <typename Fn, typename... Args>
auto callModule(const char* name, kiv::GenericFunction function, Args... args) {
  return ModuleFunction<Fn>(reinterpret_cast<Fn>(function), name)(args...);
}

}  // namespace kivhost

#endif  // KIVCAM_HOST_MODULE_ABI_THUNK_H
