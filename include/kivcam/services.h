// The host's service table: the one list that pairs each service the module
// uses with its slot number and its exact type. Everything else (the slot enum,
// the typed aliases, the names the stand-in host reports, the module's
// wrappers) is derived from KIV_HOST_SERVICES.
//
// Lifetime: the host passes the table to DLLInitPrivate. The table need not
// outlive that call: the module MUST copy it then and call the host only
// through its copy. A host MAY leave a slot it does not offer empty (null); the
// module MUST NOT call an empty slot.
//
// Records, texts and destinations go by address; codes, counts and reader
// handles as 32-bit values; reals to the host as single-precision floats. A
// service MAY be called only while the host is in a call into the module (an
// export or a callback).
#ifndef KIVCAM_KIVCAM_SERVICES_H
#define KIVCAM_KIVCAM_SERVICES_H

#include "kivcam/records.h"

#if defined(__cplusplus)
namespace kiv {
#endif

// X(SLOT, NAME, RESULT, PARAMETERS) for every service the module uses, in slot
// order. The slot numbers are the host's and MUST NOT change.
#define KIV_HOST_SERVICES(X)                                                           \
  /* Allocates a camera instance block (at least one 32-bit word) for the plug-in      \
     known by referenceNumber; the block belongs to the host. May answer null. */      \
  X(0, NewInstance, void*, (int32_t referenceNumber))                                  \
  /* Announces type typeCode of class classCode; handle is DLLInit's handle. */        \
  X(5, RegisterType, int32_t, (int32_t handle, FourCC classCode, FourCC typeCode))     \
  /* Opens the file the request names; nonzero (negative included) when opened. */     \
  X(29, FileOpen, int32_t, (FileRequest * request))                                    \
  /* Closes the file opened with the same request. */                                  \
  X(30, FileClose, int32_t, (FileRequest * request))                                   \
  /* Parses the open file and hands each keyword entry to CamReadKeyword before it     \
     returns. context and request are the caller's for the duration of the call. */    \
  X(34, FileProcess, int32_t, (CallerContext * context, FileRequest * request))        \
  /* Stores the entry's next value as a decimal int32; 0 (nothing stored) when not. */ \
  X(37, ReadInteger, int32_t, (int32_t * destination, ReaderHandle reader))            \
  /* Stores the entry's next value as a real; 0 (nothing stored) when not. */          \
  X(40, ReadReal, int32_t, (double* destination, ReaderHandle reader))                 \
  /* Stores the entry's next value as a NUL-terminated text of at most length bytes,   \
     cutting a longer one; 0 (nothing stored) when there is none. */                   \
  X(41, ReadText, int32_t, (char* destination, int32_t length, ReaderHandle reader))   \
  /* Fills ref with the object the camera is to view in this frame. */                 \
  X(115, GetObject, int32_t, (ObjectRef * ref))                                        \
  /* Stores the object's NUL-terminated name in at most length bytes. */               \
  X(144, GetObjectName, int32_t, (ObjectRef * ref, char* destination, int32_t length)) \
  /* Turns one offset component into the host's units. */                              \
  X(210, Adjust, double, (float value))                                                \
  /* Joins base and offset into the camera position, returned by value. */             \
  X(215, Combine, Vec3, (const Vec3* base, const Vec3* offset))                        \
  /* Places the host's own camera of that code; its answer goes back to the host. */   \
  X(217, Fallback, int32_t, (FourCC code))                                             \
  /* The FourCC of the camera type the user has active. */                             \
  X(218, ActiveType, FourCC, (void))                                                   \
  /* Hands the host the two view values; its answer goes back to the host. */          \
  X(227, ApplyView, int32_t, (float scaled, float viewAngle, int32_t reserved))        \
  /* Stores the object's angle, in degrees. */                                         \
  X(280, GetObjectAngle, int32_t, (ObjectRef * ref, float* degrees))

// The slots, as kSlotNewInstance = 0 and so on. The table has kHostServiceCount
// slots in all; every other slot is the host's own business.
enum HostSlot {
#define KIV_SERVICE_SLOT(slot, name, result, parameters) kSlot##name = slot,
  KIV_HOST_SERVICES(KIV_SERVICE_SLOT)
#undef KIV_SERVICE_SLOT
      kHostServiceCount = 527,
};

// One alias per service, the exact type of its slot: HostNewInstanceFn and so on.
#define KIV_SERVICE_ALIAS(slot, name, result, parameters) \
  typedef result(KIV_CDECL* Host##name##Fn) parameters;
KIV_HOST_SERVICES(KIV_SERVICE_ALIAS)
#undef KIV_SERVICE_ALIAS

#if defined(__cplusplus)
// The type of the service at a slot, so that a slot and its type cannot part:
// ServiceType<kSlotAdjust> is HostAdjustFn.
template <int Slot>
struct ServiceTypeOf;
#define KIV_SERVICE_TYPE(slot, name, result, parameters) \
  template <>                                            \
  struct ServiceTypeOf<slot> {                           \
    using type = Host##name##Fn;                         \
  };
KIV_HOST_SERVICES(KIV_SERVICE_TYPE)
#undef KIV_SERVICE_TYPE
template <int Slot>
using ServiceType = typename ServiceTypeOf<Slot>::type;

// Each service's slot and name ("HostAdjust"), in slot order.
struct ServiceSlot {
  int slot;
  const char* name;
};
constexpr ServiceSlot kHostServices[] = {
#define KIV_SERVICE_ENTRY(slot, name, result, parameters) {slot, "Host" #name},
    KIV_HOST_SERVICES(KIV_SERVICE_ENTRY)
#undef KIV_SERVICE_ENTRY
};
#endif

#if defined(_WIN32) || UINTPTR_MAX == 0xFFFFFFFFu
// The table's size on the host's 32-bit platform.
static_assert(sizeof(GenericFunction) == 4, "the host platform has 4-byte pointers");
static_assert(sizeof(GenericFunction) * kHostServiceCount == 2108, "service table size");
#endif

#if defined(__cplusplus)
}  // namespace kiv
#endif

#endif  // KIVCAM_KIVCAM_SERVICES_H
