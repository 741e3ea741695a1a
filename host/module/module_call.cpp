/*
 * Keeps the name of the call under way in state shared by the whole file; nested marks restore it
 * in reverse order.
 */
#include "host/module/module_call.h"

namespace kivhost {
namespace {

ModuleCallObserver observer = nullptr;
ModuleCallEndHook endHook = nullptr;
const char* current = "";

void announce() {
  if (observer != nullptr) observer(current);
}

}  // namespace

void setModuleCallObserver(ModuleCallObserver newObserver) {
  observer = newObserver;
}

void setModuleCallEndHook(ModuleCallEndHook hook) {
  endHook = hook;
}

const char* currentModuleCall() {
  return current;
}

ModuleCallMark::ModuleCallMark(const char* call) : outer_(current) {
  current = call;
  announce();
}

ModuleCallMark::~ModuleCallMark() {
  // The hook runs while current still names the ending call.
  if (endHook != nullptr) endHook();
  current = outer_;
  announce();
}

}  // namespace kivhost
