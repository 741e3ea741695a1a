// The five functions a camera module exports: the one list that pairs each
// export's name with its exact type (KIV_MODULE_EXPORTS). The typed aliases,
// the declarations that every definition is compiled against, and the names
// the host looks up (kModuleExports) derive from it.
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

#include "kivcam/records.h"

// X(NAME, RESULT, PARAMETERS) for every export, exported as "DLL" NAME, exact
// and undecorated. The names are the host's and MUST NOT change. The records'
// types are named through KIV_NS (kiv:: in C++, nothing in C), as the
// declarations below stand outside the namespace.
#define KIV_MODULE_EXPORTS(X)                                                                      \
  /* Answers kSdkVersion (200), before and after initialisation alike. */                          \
  X(GetSDKVersion, int32_t, (void))                                                                \
  /* Copies the kHostServiceCount slots of services (a null table leaves every                     \
     slot empty), keeps referenceNumber, and answers referenceNumber. */                           \
  X(InitPrivate, int32_t, (const KIV_NS GenericFunction* services, int32_t referenceNumber))       \
  /* Fills callbacks and info, registers the camera type with handle, has the                      \
     configuration read; answers 1 in every case. */                                               \
  X(Init, int32_t, (KIV_NS GenericFunction * callbacks, KIV_NS PluginInfo * info, int32_t handle)) \
  /* Does nothing. */                                                                              \
  X(Kill, void, (void))                                                                            \
  /* 0 before DLLInitPrivate, the number it was given after. */                                    \
  X(GetReferenceNumber, int32_t, (void))

// The exports as a module defines them (with KIV_EXPORT, kivcam/abi.h): a
// definition whose type differs from its line of the list does not compile.
#if defined(__cplusplus)
extern "C" {
#endif
#define KIV_EXPORT_DECLARATION(name, result, parameters) result KIV_CDECL DLL##name parameters;
KIV_MODULE_EXPORTS(KIV_EXPORT_DECLARATION)
#undef KIV_EXPORT_DECLARATION
#if defined(__cplusplus)
}

namespace kiv {
#endif

// One alias per export, the exact type the host calls it by: DLLInitFn and so on.
#define KIV_EXPORT_ALIAS(name, result, parameters) \
  typedef result(KIV_CDECL* DLL##name##Fn) parameters;
KIV_MODULE_EXPORTS(KIV_EXPORT_ALIAS)
#undef KIV_EXPORT_ALIAS

// The exports' places in the list, as kExportGetSDKVersion = 0 and so on.
enum ModuleExport {
#define KIV_EXPORT_INDEX(name, result, parameters) kExport##name,
  KIV_MODULE_EXPORTS(KIV_EXPORT_INDEX)
#undef KIV_EXPORT_INDEX
      kModuleExportCount
};

#if defined(__cplusplus)
// The exports' names ("DLLInit"), in the list's order.
constexpr const char* kModuleExports[kModuleExportCount] = {
#define KIV_EXPORT_NAME(name, result, parameters) "DLL" #name,
    KIV_MODULE_EXPORTS(KIV_EXPORT_NAME)
#undef KIV_EXPORT_NAME
};

constexpr std::int32_t kSdkVersion = 200;

}  // namespace kiv
#else
enum { kSdkVersion = 200 };
#endif

#endif  // KIVCAM_KIVCAM_EXPORTS_H
