// Loading a module natively: dlopen, with the loader's words for why it
// failed.
#include <dlfcn.h>

#include <memory>
#include <string>

#include "host/module/module_call.h"
#include "host/module/module_loader.h"

namespace kivhost {

std::unique_ptr<LoadedModule> LoadedModule::open(const std::string& path, std::string* problem) {
  // A name without a slash would be searched for on the library path; a module
  // is always named by its file.
  const std::string file = path.find('/') == std::string::npos ? "./" + path : path;
  void* handle = nullptr;
  {
    ModuleCallMark call("loading the module");  // the loader maps it; its static constructors run
    handle = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
  }
  if (handle == nullptr) {
    const char* reason = dlerror();
    *problem = "cannot load module " + path + ": " + (reason != nullptr ? reason : "unknown error");
    return nullptr;
  }
  return std::unique_ptr<LoadedModule>(new LoadedModule(handle));
}

LoadedModule::~LoadedModule() {
  ModuleCallMark call("unloading the module");  // its static destructors run
  dlclose(handle_);
}

kiv::GenericFunction LoadedModule::find(const char* name) const {
  return reinterpret_cast<kiv::GenericFunction>(dlsym(handle_, name));
}

}  // namespace kivhost
