// A module that exports four of the five entry points: DLLKill is missing.
#include "plugin/kivcam_interface.h"

#if defined(_WIN32)
#define MISSING_EXPORT extern "C" __declspec(dllexport)
#else
#define MISSING_EXPORT KIV_EXPORT
#endif

MISSING_EXPORT std::int32_t KIV_CDECL DLLGetSDKVersion() {
  return kiv::kSdkVersion;
}
MISSING_EXPORT std::int32_t KIV_CDECL DLLInitPrivate(const kiv::GenericFunction*,
                                                     std::int32_t referenceNumber) {
  return referenceNumber;
}
MISSING_EXPORT std::int32_t KIV_CDECL DLLInit(kiv::GenericFunction*, kiv::PluginInfo*,
                                              std::int32_t) {
  return 1;
}
MISSING_EXPORT std::int32_t KIV_CDECL DLLGetReferenceNumber() {
  return 0;
}
