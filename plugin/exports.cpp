// The five exports, the records DLLInit fills, and the three callbacks that
// belong to registration.
#include <cstring>

#include "../camera/camera.h"
#include "host_services.h"
#include "kivcam_interface.h"

namespace kiv {
namespace {

constexpr char kInfoName[] = "Kiv Camera DLL";
constexpr char kInfoTag[] = "VEXO";
constexpr char kInfoAuthor[] = "KivCam developers";
constexpr char kInfoVersion[] = "1.00";
constexpr char kInfoContact[] = "kivcam@example.org";
constexpr std::int32_t kInfoNumber = 100;

constexpr char kDisplayName[] = "Kiv Camera";
constexpr char kConfigFile[] = "modules\\KivCam.txt";
constexpr char kConfigMode[] = "rt";

// Copies a literal with its NUL into a fixed text field, as strcpy does: bytes
// behind the terminator stay as they were. The size check is at compile time.
template <std::size_t FieldSize, std::size_t TextSize>
void copyText(char (&field)[FieldSize], const char (&text)[TextSize]) {
  static_assert(TextSize <= FieldSize, "text does not fit its field");
  std::memcpy(field, text, TextSize);
}

void fillInfo(PluginInfo* info) {
  copyText(info->name, kInfoName);
  copyText(info->tag, kInfoTag);
  copyText(info->author, kInfoAuthor);
  copyText(info->version, kInfoVersion);
  copyText(info->contact, kInfoContact);
  info->infoNumber = kInfoNumber;
}

template <typename Fn>
void storeCallback(GenericFunction* callbacks, CallbackSlot slot, Fn callback) {
  callbacks[slot] = reinterpret_cast<GenericFunction>(callback);
}

void fillCallbacks(GenericFunction* callbacks) {
  storeCallback<CamCreateInstanceFn>(callbacks, kCallbackCreateInstance, &CamCreateInstance);
  storeCallback<CamReadKeywordFn>(callbacks, kCallbackReadKeyword, &CamReadKeyword);
  storeCallback<CamKeyDownFn>(callbacks, kCallbackKeyDown, &CamKeyDown);
  storeCallback<CamComputeFrameFn>(callbacks, kCallbackComputeFrame, &CamComputeFrame);
  storeCallback<CamQueryZeroFn>(callbacks, kCallbackQueryZero, &CamQueryZero);
  storeCallback<CamGetNameFn>(callbacks, kCallbackGetName, &CamGetName);
}

// Has the host open, process and close the configuration file; while it
// processes, the file's keyword entries arrive at CamReadKeyword.
void readConfiguration() {
  FileRequest request;
  copyText(request.name, kConfigFile);
  copyText(request.mode, kConfigMode);
  if (HostFileOpen(&request) == 0) return;  // no file: the table stays empty
  HostFileProcess(nullptr, &request);
  HostFileClose(&request);
}

}  // namespace

void KIV_CDECL CamCreateInstance(FourCC classCode, FourCC typeCode, void** result) {
  if (classCode != kClassCamera || typeCode != kTypeKivCam) return;
  void* block = HostNewInstance();
  *result = block;
  // A host that gives no block gets its null back and nothing is written.
  if (block != nullptr) {
    const FourCC tag = kTypeKivCam;
    std::memcpy(block, &tag, sizeof tag);
  }
}

char* KIV_CDECL CamGetName(std::int32_t /*ignored*/, char* buffer, std::uint32_t length) {
  std::strncpy(buffer, kDisplayName, length);
  return buffer;
}

std::int32_t KIV_CDECL CamQueryZero() {
  return 0;
}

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
