// The five exports and the records DLLInit fills.

#include "kivcam/interface.h"
#include "plugin/camera_callbacks.h"
#include "plugin/host_services.h"
#include "plugin/text_field.h"

namespace kiv {
namespace {

constexpr char kInfoName[] = "Kiv Camera DLL";
constexpr char kInfoTag[] = "VEXO";
constexpr char kInfoAuthor[] = "KivCam developers";
constexpr char kInfoVersion[] = "1.00";
constexpr char kInfoContact[] = "kivcam@example.org";
constexpr std::int32_t kInfoNumber = 100;

constexpr char kConfigFile[] = "modules\\KivCam.txt";
constexpr char kConfigMode[] = "rt";

void fillInfo(PluginInfo* info) {
  copyText(info->name, kInfoName);
  copyText(info->tag, kInfoTag);
  copyText(info->author, kInfoAuthor);
  copyText(info->version, kInfoVersion);
  copyText(info->contact, kInfoContact);
  info->infoNumber = kInfoNumber;
}

// Stores each callback of kivcam/callbacks.h's list into its own slot, as the
// type that slot has; every other slot stays as the host gave it.
void fillCallbacks(GenericFunction* callbacks) {
#define KIV_STORE_CALLBACK(slot, name, result, parameters) \
  callbacks[kCallback##name] =                             \
      reinterpret_cast<GenericFunction>(static_cast<Cam##name##Fn>(&Cam##name));
  KIV_CAMERA_CALLBACKS(KIV_STORE_CALLBACK)
#undef KIV_STORE_CALLBACK
}

// Has the host open, process and close the configuration file; while it
// processes, the file's keyword entries arrive at CamReadKeyword, and once it
// has, the table they made is settled.
void readConfiguration() {
  FileRequest request;
  copyText(request.name, kConfigFile);
  copyText(request.mode, kConfigMode);
  if (HostFileOpen(&request) == 0) return;  // no file: the table stays empty
  HostFileProcess(nullptr, &request);
  SettlePositionTable();
  HostFileClose(&request);
}

}  // namespace

}  // namespace kiv

KIV_EXPORT std::int32_t KIV_CDECL DLLGetSDKVersion() {
  return kiv::kSdkVersion;
}

KIV_EXPORT std::int32_t KIV_CDECL DLLInitPrivate(const kiv::GenericFunction* services,
                                                 std::int32_t referenceNumber) {
  kiv::storeHostServices(services, referenceNumber);
  return referenceNumber;
}

KIV_EXPORT std::int32_t KIV_CDECL DLLGetReferenceNumber() {
  return kiv::referenceNumber();
}

KIV_EXPORT std::int32_t KIV_CDECL DLLInit(kiv::GenericFunction* callbacks, kiv::PluginInfo* info,
                                          std::int32_t handle) {
  kiv::fillInfo(info);
  kiv::fillCallbacks(callbacks);
  kiv::HostRegisterType(handle, kiv::kClassCamera, kiv::kTypeKivCam);
  kiv::readConfiguration();
  return 1;
}

KIV_EXPORT void KIV_CDECL DLLKill() {}
