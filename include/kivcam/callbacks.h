// The callback record that DLLInit fills: the one list that pairs each of the
// module's callbacks with its slot and its exact type (KIV_CAMERA_CALLBACKS);
// the slot enum and the typed aliases derive from it.
//
// The record is the host's. DLLInit MUST write exactly these six slots and no
// other (the host keeps its own entries in the rest). The host calls the
// callbacks one at a time, never concurrently, and only after DLLInit.
#ifndef KIVCAM_KIVCAM_CALLBACKS_H
#define KIVCAM_KIVCAM_CALLBACKS_H

#include "kivcam/records.h"

#if defined(__cplusplus)
namespace kiv {
#endif

// X(SLOT, NAME, RESULT, PARAMETERS), in slot order. The slot numbers are the
// host's and MUST NOT change.
#define KIV_CAMERA_CALLBACKS(X)                                                          \
  /* For class "came" and type "kivc" only: *result = a new instance block from          \
     HostNewInstance, its first word tagged "kivc" (nothing tagged when the host gives   \
     none). For any other pair *result MUST be left as the host gave it. */              \
  X(4, CreateInstance, void, (FourCC classCode, FourCC typeCode, void** result))         \
  /* Takes one keyword entry of the configuration file, reading its values through       \
     reader (valid during this call only); 1 when the keyword is taken, 0 (nothing       \
     read) when it is not. */                                                            \
  X(8, ReadKeyword, int32_t, (int32_t ignored, ReaderHandle reader, FourCC keyword))     \
  /* A key press while a camera of this module may be active. */                         \
  X(17, KeyDown, void, (int32_t key))                                                    \
  /* Places the camera: writes *position and answers the host's view answer, or the      \
     fallback's answer for an object without an entry. reference and position MAY be the \
     same vector: the module MUST read reference before it writes position. */           \
  X(24, ComputeFrame, int32_t,                                                           \
    (int32_t ignored, const Vec3* base, const Vec3* reference, Vec3* position))          \
  /* Always 0. */                                                                        \
  X(25, QueryZero, int32_t, (void))                                                      \
  /* Copies the display name into buffer as strncpy does; answers buffer. */             \
  X(26, GetName, char*, (int32_t ignored, char* buffer, uint32_t length))

// The slots, as kCallbackCreateInstance = 4 and so on. The record has at least
// kCallbackSlotCount slots (the last written one plus one).
enum CallbackSlot {
#define KIV_CALLBACK_SLOT(slot, name, result, parameters) kCallback##name = slot,
  KIV_CAMERA_CALLBACKS(KIV_CALLBACK_SLOT)
#undef KIV_CALLBACK_SLOT
      kCallbackSlotCount = 27,
};

// One alias per callback, the exact type of its slot: CamCreateInstanceFn and so on.
#define KIV_CALLBACK_ALIAS(slot, name, result, parameters) \
  typedef result(KIV_CDECL* Cam##name##Fn) parameters;
KIV_CAMERA_CALLBACKS(KIV_CALLBACK_ALIAS)
#undef KIV_CALLBACK_ALIAS

#if defined(__cplusplus)
// Each callback's slot and name ("CamComputeFrame"), in slot order.
struct CallbackSlotName {
  int slot;
  const char* name;
};
constexpr CallbackSlotName kCameraCallbacks[] = {
#define KIV_CALLBACK_ENTRY(slot, name, result, parameters) {slot, "Cam" #name},
    KIV_CAMERA_CALLBACKS(KIV_CALLBACK_ENTRY)
#undef KIV_CALLBACK_ENTRY
};
#endif

#if defined(_WIN32) || UINTPTR_MAX == 0xFFFFFFFFu
// The slots' byte offsets on the host's 32-bit platform.
static_assert(sizeof(GenericFunction) * kCallbackCreateInstance == 16, "slot 4 offset");
static_assert(sizeof(GenericFunction) * kCallbackReadKeyword == 32, "slot 8 offset");
static_assert(sizeof(GenericFunction) * kCallbackKeyDown == 68, "slot 17 offset");
static_assert(sizeof(GenericFunction) * kCallbackComputeFrame == 96, "slot 24 offset");
static_assert(sizeof(GenericFunction) * kCallbackQueryZero == 100, "slot 25 offset");
static_assert(sizeof(GenericFunction) * kCallbackGetName == 104, "slot 26 offset");
#endif

#if defined(__cplusplus)
}  // namespace kiv
#endif

#endif  // KIVCAM_KIVCAM_CALLBACKS_H
