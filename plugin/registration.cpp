// The three callbacks that belong to registration: instance creation, the
// display name, and the one that always answers 0.
#include <cstring>

#include "kivcam/interface.h"
#include "plugin/camera_callbacks.h"
#include "plugin/host_services.h"

namespace kiv {
namespace {

constexpr char kDisplayName[] = "Kiv Camera";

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
