// Which call into the module is under way, for whoever must say where a module
// crashed or hung. The host marks each call it makes into the module (its
// loading and unloading, every export, every callback) with a ModuleCallMark; an
// observer, when one is set, hears of every change.
//
// `kivcam-host validate` runs each check in a child process whose observer
// writes the call's name to a file the parent reads when the child dies.
//
// The marks are module-wide state for one thread: the thread that calls into
// the module (calls into a module come one at a time).
#ifndef KIVCAM_HOST_MODULE_MODULE_CALL_H
#define KIVCAM_HOST_MODULE_MODULE_CALL_H

namespace kivhost {

// Told the name of the call now under way ("DLLInit", "CamComputeFrame
// (callback slot 24)"), or "" when the host is back in its own code. Names
// are static texts.
using ModuleCallObserver = void (*)(const char* call);
void setModuleCallObserver(ModuleCallObserver observer);

// The call under way, or "".
const char* currentModuleCall();

// Told, as each call into the module ends and before the observer hears of
// it, that the module has just had the processor: whoever relies on the
// module leaving some state of the process alone looks again (the guarded
// pages of host/validate/guarded_memory.h). One hook at a time; null for none.
using ModuleCallEndHook = void (*)();
void setModuleCallEndHook(ModuleCallEndHook hook);

// Marks one call into the module for its lifetime; calls nest (a callback
// during DLLInit), and the outer one is under way again when the inner ends.
class ModuleCallMark {
 public:
  explicit ModuleCallMark(const char* call);
  ~ModuleCallMark();
  ModuleCallMark(const ModuleCallMark&) = delete;
  ModuleCallMark& operator=(const ModuleCallMark&) = delete;

 private:
  const char* outer_;
};

}  // namespace kivhost

#endif  // KIVCAM_HOST_MODULE_MODULE_CALL_H
