// Loads a plug-in module by path and finds its exports by name.
//
// Every load is a fresh one: a Plugin MUST be destroyed (which unloads the
// module) before the same file is loaded again, so that each use starts from
// module load with the module's statics as they are at load time.
#ifndef KIVCAM_HOST_MODULE_MODULE_LOADER_H
#define KIVCAM_HOST_MODULE_MODULE_LOADER_H

#include <memory>
#include <string>

#include "host/module/abi_thunk.h"
#include "kivcam/interface.h"

namespace kivhost {

// An open module; unloads it when destroyed.
class LoadedModule {
 public:
  // Loads the module at path; on failure returns null and sets *problem to a
  // message that names the file and the system's reason.
  static std::unique_ptr<LoadedModule> open(const std::string& path, std::string* problem);
  ~LoadedModule();
  LoadedModule(const LoadedModule&) = delete;
  LoadedModule& operator=(const LoadedModule&) = delete;

  // The address of the export of that exact name, or null.
  kiv::GenericFunction find(const char* name) const;

 private:
  explicit LoadedModule(void* handle) : handle_(handle) {}
  void* handle_;
};

// The five exports of a camera plug-in (kivcam/exports.h's list), each called
// through the checking thunk (abi_thunk.h).
struct PluginExports {
  ModuleFunction<kiv::DLLGetSDKVersionFn> getSdkVersion;
  ModuleFunction<kiv::DLLInitPrivateFn> initPrivate;
  ModuleFunction<kiv::DLLInitFn> init;
  ModuleFunction<kiv::DLLKillFn> kill;
  ModuleFunction<kiv::DLLGetReferenceNumberFn> getReferenceNumber;
};

// A loaded plug-in with all five exports found.
class Plugin {
 public:
  // Loads path and resolves the five exports; on failure returns null and sets
  // *problem (an unloadable file, or the first missing export by name).
  static std::unique_ptr<Plugin> load(const std::string& path, std::string* problem);

  const PluginExports& exports() const { return exports_; }

 private:
  Plugin(std::unique_ptr<LoadedModule> module, PluginExports exports)
      : module_(std::move(module)), exports_(exports) {}
  std::unique_ptr<LoadedModule> module_;
  PluginExports exports_;
};

// The plug-in built beside the running program (KivCam.dll on Win32,
// KivCam.so natively), or "" when the program's own path is unknown.
std::string defaultModulePath();

}  // namespace kivhost

#endif  // KIVCAM_HOST_MODULE_MODULE_LOADER_H
