// The five functions a camera module exports, found by these exact,
// undecorated names, and the order in which the host calls them.
//
// Lifecycle:
// - DLLGetSDKVersion MAY be called at any time, before initialisation too.
// - The host MUST call DLLInitPrivate before DLLInit. The service table it
//   passes need not outlive the call (see services.h).
// - DLLInit fills the host's callback record (callbacks.h) and information
//   record (records.h), registers the camera type with HostRegisterType, and
//   has the host process "modules\KivCam.txt". It MUST NOT keep the records'
//   addresses.
// - DLLKill releases nothing; the module's state goes with the module when the
//   host unloads it.
#ifndef KIVCAM_KIVCAM_EXPORTS_H
#define KIVCAM_KIVCAM_EXPORTS_H

#include <cstdint>

#include "kivcam/records.h"

namespace kiv {

// Always kSdkVersion.
using DLLGetSDKVersionFn = std::int32_t(KIV_CDECL*)();
// Copies the kHostServiceCount slots of services (a null table leaves every slot
// empty) and keeps referenceNumber; answers 1.
using DLLInitPrivateFn = std::int32_t(KIV_CDECL*)(const GenericFunction* services,
                                                  std::int32_t referenceNumber);
// Fills callbacks and info, registers, reads the configuration; answers 1.
using DLLInitFn = std::int32_t(KIV_CDECL*)(GenericFunction* callbacks, PluginInfo* info,
                                           std::int32_t handle);
using DLLKillFn = void(KIV_CDECL*)();
// 0 before DLLInitPrivate, the number it was given after.
using DLLGetReferenceNumberFn = std::int32_t(KIV_CDECL*)();

constexpr std::int32_t kSdkVersion = 200;

}  // namespace kiv

#endif  // KIVCAM_KIVCAM_EXPORTS_H
