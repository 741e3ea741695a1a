// Loading a module on Win32: LoadLibraryW, with the system's words for why
// it failed.
#include <windows.h>

#include <memory>
#include <string>

#include "host/module/module_call.h"
#include "host/module/module_loader.h"
#include "host/text/system_path.h"

namespace kivhost {
namespace {

// The system's text for the last error; an insert (%1) names the file.
std::string lastErrorText(const std::string& file) {
  std::string message = systemErrorText(GetLastError());
  const std::size_t insert = message.find("%1");
  if (insert != std::string::npos) message.replace(insert, 2, file);
  return message;
}

}  // namespace

std::unique_ptr<LoadedModule> LoadedModule::open(const std::string& path, std::string* problem) {
  // No error dialog boxes: a missing dependency is reported, not shown.
  const UINT oldMode = SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
  HMODULE handle = nullptr;
  {
    ModuleCallMark call("loading the module");  // its DllMain and static constructors run
    handle = LoadLibraryW(widen(path).c_str());
  }
  const std::string reason = handle == nullptr ? lastErrorText(path) : std::string();
  SetErrorMode(oldMode);
  if (handle == nullptr) {
    *problem = "cannot load module " + path + ": " + reason;
    return nullptr;
  }
  return std::unique_ptr<LoadedModule>(new LoadedModule(reinterpret_cast<void*>(handle)));
}

LoadedModule::~LoadedModule() {
  ModuleCallMark call("unloading the module");  // its static destructors run
  FreeLibrary(reinterpret_cast<HMODULE>(handle_));
}

kiv::GenericFunction LoadedModule::find(const char* name) const {
  return reinterpret_cast<kiv::GenericFunction>(
      GetProcAddress(reinterpret_cast<HMODULE>(handle_), name));
}

}  // namespace kivhost
