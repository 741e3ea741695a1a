#include "host/module/module_call.h"

namespace kivhost {
namespace {

ModuleCallObserver observer = nullptr;
const char* current = "";

void announce() {
  if (observer != nullptr) observer(current);
}

}  // namespace

void setModuleCallObserver(ModuleCallObserver newObserver) {
  observer = newObserver;
}

const char* currentModuleCall() {
  return current;
}

ModuleCallMark::ModuleCallMark(const char* call) : outer_(current) {
  current = call;
  announce();
}

ModuleCallMark::~ModuleCallMark() {
  current = outer_;
  announce();
}

}  // namespace kivhost
