// A module that exports four of the five entry points: DLLKill is missing.
#include "kivcam/interface.h"

KIV_EXPORT std::int32_t KIV_CDECL DLLGetSDKVersion() {
  return kiv::kSdkVersion;
}
KIV_EXPORT std::int32_t KIV_CDECL DLLInitPrivate(const kiv::GenericFunction*,
                                                 std::int32_t referenceNumber) {
  return referenceNumber;
}
KIV_EXPORT std::int32_t KIV_CDECL DLLInit(kiv::GenericFunction*, kiv::PluginInfo*, std::int32_t) {
  return 1;
}
KIV_EXPORT std::int32_t KIV_CDECL DLLGetReferenceNumber() {
  return 0;
}
