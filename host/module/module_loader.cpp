#include "host/module/module_loader.h"

#include "host/program/program_path.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#include <unistd.h>

#endif

namespace kivhost {

namespace {

#if defined(_WIN32)
// The system's text for the last error; an insert (%1) names the file.
std::string lastErrorText(const std::string& file) {
  const DWORD code = GetLastError();
  wchar_t* text = nullptr;
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::string message;
  if (length > 0 && text != nullptr) {
    message = narrow(std::wstring(text, length));
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r' ||
                                message.back() == ' ' || message.back() == '.')) {
      message.pop_back();
    }
  }
  if (text != nullptr) LocalFree(text);
  const std::size_t insert = message.find("%1");
  if (insert != std::string::npos) message.replace(insert, 2, file);
  if (message.empty()) message = "system error " + std::to_string(code);
  return message;
}
#endif

}  // namespace

std::unique_ptr<LoadedModule> LoadedModule::open(const std::string& path, std::string* error) {
#if defined(_WIN32)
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
    *error = "cannot load module " + path + ": " + reason;
    return nullptr;
  }
  return std::unique_ptr<LoadedModule>(new LoadedModule(reinterpret_cast<void*>(handle)));
#else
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
    *error = "cannot load module " + path + ": " + (reason != nullptr ? reason : "unknown error");
    return nullptr;
  }
  return std::unique_ptr<LoadedModule>(new LoadedModule(handle));
#endif
}

LoadedModule::~LoadedModule() {
  ModuleCallMark call("unloading the module");  // its static destructors run
#if defined(_WIN32)
  FreeLibrary(reinterpret_cast<HMODULE>(handle_));
#else
  dlclose(handle_);
#endif
}

kiv::GenericFunction LoadedModule::find(const char* name) const {
#if defined(_WIN32)
  return reinterpret_cast<kiv::GenericFunction>(
      GetProcAddress(reinterpret_cast<HMODULE>(handle_), name));
#else
  return reinterpret_cast<kiv::GenericFunction>(dlsym(handle_, name));
#endif
}

std::unique_ptr<Plugin> Plugin::load(const std::string& path, std::string* error) {
  std::unique_ptr<LoadedModule> module = LoadedModule::open(path, error);
  if (!module) return nullptr;
  kiv::GenericFunction found[kiv::kModuleExportCount];
  for (int i = 0; i < kiv::kModuleExportCount; ++i) {
    found[i] = module->find(kiv::kModuleExports[i]);
    if (found[i] == nullptr) {
      *error = "module " + path + " does not export " + kiv::kModuleExports[i];
      return nullptr;
    }
  }
  // Each member takes the export of that name in the list, as the list's type:
  // a member of another type does not compile.
#define KIV_BIND_EXPORT(member, name)                                                \
  exports.member = {reinterpret_cast<kiv::DLL##name##Fn>(found[kiv::kExport##name]), \
                    kiv::kModuleExports[kiv::kExport##name]}
  PluginExports exports;
  KIV_BIND_EXPORT(getSdkVersion, GetSDKVersion);
  KIV_BIND_EXPORT(initPrivate, InitPrivate);
  KIV_BIND_EXPORT(init, Init);
  KIV_BIND_EXPORT(kill, Kill);
  KIV_BIND_EXPORT(getReferenceNumber, GetReferenceNumber);
#undef KIV_BIND_EXPORT
  return std::unique_ptr<Plugin>(new Plugin(std::move(module), exports));
}

std::string defaultModulePath() {
  const std::string folder = programDirectory();
  if (folder.empty()) return "";
#if defined(_WIN32)
  return folder + "KivCam.dll";
#else
  return folder + "KivCam.so";
#endif
}

}  // namespace kivhost
