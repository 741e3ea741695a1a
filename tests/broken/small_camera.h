// A small, well-formed camera module written from the host contract alone, for
// the tests of `kivcam-host validate`. Each module of this folder includes it
// once, after defining the one fault it is built to show:
//
//   KIV_FAULT_EXTRA_SLOT n     DLLInit also writes callback slot n
//   KIV_FAULT_CRASH_PLACED     CamComputeFrame dereferences null for an object
//                              that has an entry
//   KIV_FAULT_HANG_KEYS        CamKeyDown never returns
//   KIV_FAULT_INIT_CONVENTION  the calling convention of DLLInit (__stdcall)
//   KIV_FAULT_KEY_DOWN         the function DLLInit stores in slot 17 in place
//                              of CamKeyDown (the module declares it before
//                              including this header; it may call
//                              small::keyDown)
//
// Everything else behaves as the contract asks, so that validate reports
// exactly the checks that meet the fault. The header defines the module's
// functions and state: it MUST be included by one source file per module.
#ifndef KIVCAM_TESTS_BROKEN_SMALL_CAMERA_H
#define KIVCAM_TESTS_BROKEN_SMALL_CAMERA_H

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "plugin/kivcam_interface.h"

// No .def file here: the exports are named by the export attribute.
#if defined(_WIN32)
#define SMALL_EXPORT extern "C" __declspec(dllexport)
#else
#define SMALL_EXPORT KIV_EXPORT
#endif

namespace small {

using namespace kiv;

GenericFunction services[kHostServiceCount];
std::int32_t referenceNumber = 0;
PositionEntry* entries = nullptr;
std::int32_t count = 0;
double angleOffset = 0.0;

// The table goes back to the heap when the module is unloaded.
struct ReleaseAtUnload {
  ~ReleaseAtUnload() { std::free(entries); }
} releaseAtUnload;

template <typename Fn>
Fn service(int slot) {
  return reinterpret_cast<Fn>(services[slot]);
}

void KIV_CDECL createInstance(FourCC classCode, FourCC typeCode, void** result) {
  if (classCode != kClassCamera || typeCode != kTypeKivCam) return;
  void* block = service<HostNewInstanceFn>(kSlotNewInstance)(referenceNumber);
  *result = block;
  if (block != nullptr) {
    const FourCC tag = kTypeKivCam;
    std::memcpy(block, &tag, sizeof tag);
  }
}

std::int32_t KIV_CDECL readKeyword(std::int32_t, ReaderHandle reader, FourCC keyword) {
  if (keyword == kKeywordCount) {
    std::int32_t wanted = count;
    service<HostReadIntegerFn>(kSlotReadInteger)(&wanted, reader);
    std::free(entries);
    entries = nullptr;
    count = 0;
    if (wanted > 0 && static_cast<std::size_t>(wanted) <= 0x7FFFFFFF / sizeof(PositionEntry)) {
      entries = static_cast<PositionEntry*>(std::calloc(wanted, sizeof(PositionEntry)));
      if (entries != nullptr) count = wanted;
    }
    return 1;
  }
  if (keyword == kKeywordPositions) {
    for (std::int32_t i = 0; i < count; ++i) {
      service<HostReadTextFn>(kSlotReadText)(entries[i].name, kObjectNameSize, reader);
      service<HostReadRealFn>(kSlotReadReal)(&entries[i].x, reader);
      service<HostReadRealFn>(kSlotReadReal)(&entries[i].y, reader);
      service<HostReadRealFn>(kSlotReadReal)(&entries[i].z, reader);
    }
    return 1;
  }
  return 0;
}

std::int32_t findPosition(const char* name) {
  for (std::int32_t i = 0; i < count; ++i) {
    if (std::strncmp(name, entries[i].name, kObjectNameSize) == 0) return i;
  }
  return -1;
}

void KIV_CDECL keyDown(std::int32_t key) {
  if (service<HostActiveTypeFn>(kSlotActiveType)() != kTypeKivCam) return;
#if defined(KIV_FAULT_HANG_KEYS)
  for (volatile bool forever = true; forever;) {
  }
#endif
  if (key == 75) angleOffset -= 1.0;
  if (key == 77) angleOffset += 1.0;
}

std::int32_t KIV_CDECL computeFrame(std::int32_t, const Vec3* base, const Vec3* reference,
                                    Vec3* position) {
  ObjectRef ref = {};
  float angle = 0.0f;
  char name[kObjectNameSize] = {};
  service<HostGetObjectFn>(kSlotGetObject)(&ref);
  service<HostGetObjectAngleFn>(kSlotGetObjectAngle)(&ref, &angle);
  service<HostGetObjectNameFn>(kSlotGetObjectName)(&ref, name, kObjectNameSize);
  const std::int32_t index = findPosition(name);
  if (index < 0) return service<HostFallbackFn>(kSlotFallback)(kFallbackCamera);
#if defined(KIV_FAULT_CRASH_PLACED)
  volatile int* volatile nowhere = nullptr;
  *nowhere = 1;
#endif
  const PositionEntry& e = entries[index];
  const Vec3 ownBase = *base;
  const Vec3 ownReference = *reference;
  Vec3 offset;
  offset.x = service<HostAdjustFn>(kSlotAdjust)(static_cast<float>(ownReference.x + e.x));
  offset.y = service<HostAdjustFn>(kSlotAdjust)(static_cast<float>(ownReference.y + e.y));
  offset.z = e.z;
  *position = service<HostCombineFn>(kSlotCombine)(&ownBase, &offset);
  const double viewAngle = (static_cast<double>(angle) + angleOffset) * (3.1415926 / 180.0);
  const double magnitude = std::fabs(e.z);
  const std::int32_t k = std::isnan(magnitude)       ? 0
                         : magnitude >= 2147483648.0 ? INT32_MAX
                                                     : static_cast<std::int32_t>(magnitude);
  const double scaled = reference->x / (k + 2.0);
  return service<HostApplyViewFn>(kSlotApplyView)(static_cast<float>(scaled),
                                                  static_cast<float>(viewAngle), 0);
}

std::int32_t KIV_CDECL queryZero() {
  return 0;
}

char* KIV_CDECL getName(std::int32_t, char* buffer, std::uint32_t length) {
  return std::strncpy(buffer, "Kiv Camera", length);
}

template <std::size_t N>
void putText(char (&field)[N], const char* text) {
  static_assert(N == kInfoTextSize, "an information text field");
  std::memcpy(field, text, std::strlen(text) + 1);
}

}  // namespace small

SMALL_EXPORT std::int32_t KIV_CDECL DLLGetSDKVersion() {
  return kiv::kSdkVersion;
}

SMALL_EXPORT std::int32_t KIV_CDECL DLLInitPrivate(const kiv::GenericFunction* services,
                                                   std::int32_t referenceNumber) {
  std::memcpy(small::services, services, sizeof small::services);
  small::referenceNumber = referenceNumber;
  return referenceNumber;
}

SMALL_EXPORT std::int32_t KIV_CDECL DLLGetReferenceNumber() {
  return small::referenceNumber;
}

SMALL_EXPORT void KIV_CDECL DLLKill() {}

#if !defined(KIV_FAULT_INIT_CONVENTION)
#define KIV_FAULT_INIT_CONVENTION KIV_CDECL
#endif
#if !defined(KIV_FAULT_KEY_DOWN)
#define KIV_FAULT_KEY_DOWN small::keyDown
#endif

SMALL_EXPORT std::int32_t KIV_FAULT_INIT_CONVENTION DLLInit(kiv::GenericFunction* callbacks,
                                                            kiv::PluginInfo* info,
                                                            std::int32_t handle) {
  using namespace kiv;
  small::putText(info->name, "Kiv Camera DLL");
  small::putText(info->tag, "VEXO");
  small::putText(info->author, "KivCam tests");
  small::putText(info->version, "1.00");
  small::putText(info->contact, "tests@kivcam.invalid");
  info->infoNumber = 100;
  callbacks[kCallbackCreateInstance] = reinterpret_cast<GenericFunction>(&small::createInstance);
  callbacks[kCallbackReadKeyword] = reinterpret_cast<GenericFunction>(&small::readKeyword);
  callbacks[kCallbackKeyDown] = reinterpret_cast<GenericFunction>(&KIV_FAULT_KEY_DOWN);
  callbacks[kCallbackComputeFrame] = reinterpret_cast<GenericFunction>(&small::computeFrame);
  callbacks[kCallbackQueryZero] = reinterpret_cast<GenericFunction>(&small::queryZero);
  callbacks[kCallbackGetName] = reinterpret_cast<GenericFunction>(&small::getName);
#if defined(KIV_FAULT_EXTRA_SLOT)
  callbacks[KIV_FAULT_EXTRA_SLOT] = reinterpret_cast<GenericFunction>(&small::queryZero);
#endif
  small::service<HostRegisterTypeFn>(kSlotRegisterType)(handle, kClassCamera, kTypeKivCam);
  FileRequest request = {};
  std::memcpy(request.name, "modules\\KivCam.txt", sizeof "modules\\KivCam.txt");
  std::memcpy(request.mode, "rt", sizeof "rt");
  if (small::service<HostFileOpenFn>(kSlotFileOpen)(&request) != 0) {
    CallerContext context = {{0, small::referenceNumber, 0, 0, 0}};
    small::service<HostFileProcessFn>(kSlotFileProcess)(&context, &request);
    small::service<HostFileCloseFn>(kSlotFileClose)(&request);
  }
  return 1;
}

#endif  // KIVCAM_TESTS_BROKEN_SMALL_CAMERA_H
