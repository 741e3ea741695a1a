/*
 * Opens a module, looks up its exports by name and binds them to typed members. Loading is all or
 * nothing: the first name not found ends it with a null result.
 */
#include "host/module/module_loader.h"

#include "host/program/program_path.h"

namespace kivhost {

std::unique_ptr<Plugin> Plugin::load(const std::string& path, std::string* problem) {
  std::unique_ptr<LoadedModule> module = LoadedModule::open(path, problem);
  if (!module) return nullptr;
  kiv::GenericFunction found[kiv::kModuleExportCount];
  for (int i = 0; i < kiv::kModuleExportCount; ++i) {
    found[i] = module->find(kiv::kModuleExports[i]);
    if (found[i] == nullptr) {
      *problem = "module " + path + " does not export " + kiv::kModuleExports[i];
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
  // The Plugin takes over the module, so the library and the function pointers into it are kept
  // together.
  return std::unique_ptr<Plugin>(new Plugin(std::move(module), exports));
}

std::string defaultModulePath() {
  const std::string folder = programDirectory();
  // Without this check an unknown folder would give a bare file name instead of no path.
  if (folder.empty()) return "";
#if defined(_WIN32)
  // No separator is added, so the folder has to end with one.
  return folder + "KivCam.dll";
#else
  return folder + "KivCam.so";
#endif
}

}  // namespace kivhost
