// The host interface of the KivCam camera module: the records that cross between
// host and module, the service and callback slot numbers, and one typed function
// pointer alias per host service.
//
// This is the one place that knows slot numbers and the one place that names the
// calling convention. The stand-in host includes this header and nothing else of
// the module.
//
// Layout rules: every record below is plain data with natural alignment; the sizes
// and offsets asserted at the end are those the host expects on its 32-bit
// platform, and MUST NOT change. Add to the ends of the enums only.
#ifndef KIVCAM_PLUGIN_KIVCAM_INTERFACE_H
#define KIVCAM_PLUGIN_KIVCAM_INTERFACE_H

#include <cstddef>
#include <cstdint>

// Every export, callback and host service uses the platform's C calling
// convention. A mismatch corrupts the stack silently, so this macro is the only
// place that says it.
#if defined(_WIN32)
#define KIV_CDECL __cdecl
#else
#define KIV_CDECL
#endif

// Marks the five exports. On Win32 the .def file fixes the exported names; the
// native build exports by visibility.
#if defined(_WIN32)
#define KIV_EXPORT extern "C"
#else
#define KIV_EXPORT extern "C" __attribute__((visibility("default")))
#endif

namespace kiv {

// A four-character code, first character in the most significant byte.
using FourCC = std::uint32_t;

constexpr FourCC makeFourCC(const char (&text)[5]) {
  return (static_cast<FourCC>(static_cast<unsigned char>(text[0])) << 24) |
         (static_cast<FourCC>(static_cast<unsigned char>(text[1])) << 16) |
         (static_cast<FourCC>(static_cast<unsigned char>(text[2])) << 8) |
         static_cast<FourCC>(static_cast<unsigned char>(text[3]));
}

constexpr FourCC kClassCamera = makeFourCC("came");       // the host's camera class
constexpr FourCC kTypeKivCam = makeFourCC("kivc");        // the camera type this module adds
constexpr FourCC kKeywordCount = makeFourCC("num_");      // configuration: number of positions
constexpr FourCC kKeywordPositions = makeFourCC("posi");  // configuration: the positions
constexpr FourCC kFallbackCamera = makeFourCC("cock");    // the host's own fallback camera

static_assert(kClassCamera == 0x63616D65u, "FourCC byte order");
static_assert(kTypeKivCam == 0x6B697663u, "FourCC byte order");
static_assert(kKeywordCount == 0x6E756D5Fu, "FourCC byte order");
static_assert(kKeywordPositions == 0x706F7369u, "FourCC byte order");
static_assert(kFallbackCamera == 0x636F636Bu, "FourCC byte order");

// Text field sizes, each including the terminating NUL.
constexpr std::size_t kInfoTextSize = 128;
constexpr std::size_t kFileNameSize = 64;
constexpr std::size_t kFileModeSize = 8;
constexpr std::size_t kObjectNameSize = 48;

// Three IEEE doubles. Passed by address, returned by value.
struct Vec3 {
  double x;
  double y;
  double z;
};

// Filled by DLLInit. Owned by the host. Texts are NUL-terminated; bytes behind a
// terminator are the host's.
struct PluginInfo {
  char name[kInfoTextSize];
  char tag[kInfoTextSize];
  char author[kInfoTextSize];
  char version[kInfoTextSize];
  char contact[kInfoTextSize];
  std::int32_t infoNumber;
};

// Names a file for the three file services; the same record goes to open,
// process and close.
struct FileRequest {
  char name[kFileNameSize];
  char mode[kFileModeSize];
};

// Who asks the host to process a file: {0, reference number, 0, 0, 0}.
struct CallerContext {
  std::int32_t words[5];
};

// An object reference, opaque to the module; filled by HostGetObject.
struct ObjectRef {
  unsigned char bytes[12];
};

// One named camera position of the configuration file.
struct PositionEntry {
  char name[kObjectNameSize];
  double x;
  double y;
  double z;
};

// The opaque handle of one keyword entry's values, given by the host to
// CamReadKeyword and handed back unchanged to every read.
using ReaderHandle = std::int32_t;

// A slot of the host's service table or of the callback record. The real type of
// each slot is one of the aliases below; only the wrappers cast to them.
using GenericFunction = void(KIV_CDECL*)();

// Service slots of the host table that the module uses. The table has
// kHostServiceCount slots in all; every other slot is the host's own business.
enum HostSlot : int {
  kSlotNewInstance = 0,
  kSlotRegisterType = 5,
  kSlotFileOpen = 29,
  kSlotFileClose = 30,
  kSlotFileProcess = 34,
  kSlotReadInteger = 37,
  kSlotReadReal = 40,
  kSlotReadText = 41,
  kSlotGetObject = 115,
  kSlotGetObjectName = 144,
  kSlotAdjust = 210,
  kSlotCombine = 215,
  kSlotFallback = 217,
  kSlotActiveType = 218,
  kSlotApplyView = 227,
  kSlotGetObjectAngle = 280,
  kHostServiceCount = 527,
};

// Callback slots of the record that DLLInit fills. The record has at least
// kCallbackSlotCount slots; DLLInit writes these six and no other.
enum CallbackSlot : int {
  kCallbackCreateInstance = 4,
  kCallbackReadKeyword = 8,
  kCallbackKeyDown = 17,
  kCallbackComputeFrame = 24,
  kCallbackQueryZero = 25,
  kCallbackGetName = 26,
  kCallbackSlotCount = 27,
};

// ---- Host services -------------------------------------------------------
// Each alias is the exact type of one slot. Records, texts and destinations go
// by address; codes, counts and reader handles as 32-bit values; reals to the
// host as single-precision floats.

// Slot 0. Allocates a camera instance block for the plug-in known by
// referenceNumber; the block (at least one 32-bit word) belongs to the host.
using HostNewInstanceFn = void*(KIV_CDECL*)(std::int32_t referenceNumber);
// Slot 5. Announces an object type of a class. handle is DLLInit's handle.
using HostRegisterTypeFn = std::int32_t(KIV_CDECL*)(std::int32_t handle, FourCC classCode,
                                                    FourCC typeCode);
// Slot 29. Opens the file the request names; nonzero when it can be processed.
using HostFileOpenFn = std::int32_t(KIV_CDECL*)(FileRequest* request);
// Slot 30. Closes the file opened with the same request.
using HostFileCloseFn = std::int32_t(KIV_CDECL*)(FileRequest* request);
// Slot 34. Parses the open file and hands each keyword entry to the
// plug-in's CamReadKeyword before it returns.
using HostFileProcessFn = std::int32_t(KIV_CDECL*)(CallerContext* context, FileRequest* request);
// Slot 37. Stores the entry's next value as an integer; 0 when it could not.
using HostReadIntegerFn = std::int32_t(KIV_CDECL*)(std::int32_t* destination, ReaderHandle reader);
// Slot 40. Stores the entry's next value as a real; 0 when it could not.
using HostReadRealFn = std::int32_t(KIV_CDECL*)(double* destination, ReaderHandle reader);
// Slot 41. Stores the entry's next value as a NUL-terminated text of at most
// length bytes; 0 when it could not.
using HostReadTextFn = std::int32_t(KIV_CDECL*)(char* destination, std::int32_t length,
                                                ReaderHandle reader);
// Slot 115. Fills ref with the object the camera is to view.
using HostGetObjectFn = std::int32_t(KIV_CDECL*)(ObjectRef* ref);
// Slot 280. Stores the object's angle, in degrees.
using HostGetObjectAngleFn = std::int32_t(KIV_CDECL*)(ObjectRef* ref, float* degrees);
// Slot 144. Stores the object's NUL-terminated name in at most length bytes.
using HostGetObjectNameFn = std::int32_t(KIV_CDECL*)(ObjectRef* ref, char* destination,
                                                     std::int32_t length);
// Slot 210. Turns one offset component into the host's units.
using HostAdjustFn = double(KIV_CDECL*)(float value);
// Slot 215. Joins base and offset into the camera position.
using HostCombineFn = Vec3(KIV_CDECL*)(const Vec3* base, const Vec3* offset);
// Slot 217. Places the host's own camera of that code; its answer goes back to
// the host unchanged.
using HostFallbackFn = std::int32_t(KIV_CDECL*)(FourCC code);
// Slot 218. The FourCC of the camera type the user has active.
using HostActiveTypeFn = FourCC(KIV_CDECL*)();
// Slot 227. Hands the host the two view values; its answer goes back to the host
// unchanged.
using HostApplyViewFn = std::int32_t(KIV_CDECL*)(float scaled, float viewAngle,
                                                 std::int32_t reserved);

// ---- Plug-in callbacks -----------------------------------------------------
// Stored by DLLInit into the callback record; the host calls them one at a
// time, never concurrently.

// Slot 4. For class "came" and type "kivc" only: *result = a new instance block.
using CamCreateInstanceFn = void(KIV_CDECL*)(FourCC classCode, FourCC typeCode, void** result);
// Slot 8. Takes one keyword entry of the configuration file; 1 when taken.
using CamReadKeywordFn = std::int32_t(KIV_CDECL*)(std::int32_t ignored, ReaderHandle reader,
                                                  FourCC keyword);
// Slot 17. A key press while a camera of this module may be active.
using CamKeyDownFn = void(KIV_CDECL*)(std::int32_t key);
// Slot 24. Places the camera: writes *position and answers the host's view
// answer (or its fallback's answer for an object without an entry).
using CamComputeFrameFn = std::int32_t(KIV_CDECL*)(std::int32_t ignored, const Vec3* base,
                                                   const Vec3* reference, Vec3* position);
// Slot 25. Always 0.
using CamQueryZeroFn = std::int32_t(KIV_CDECL*)();
// Slot 26. Copies the display name into buffer as strncpy does; answers buffer.
using CamGetNameFn = char*(KIV_CDECL*)(std::int32_t ignored, char* buffer, std::uint32_t length);

// ---- Exports ------------------------------------------------------------------
// Found by these exact names. The host MUST call DLLInitPrivate before DLLInit;
// DLLGetSDKVersion may be called at any time.
using DLLGetSDKVersionFn = std::int32_t(KIV_CDECL*)();
using DLLInitPrivateFn = std::int32_t(KIV_CDECL*)(const GenericFunction* services,
                                                  std::int32_t referenceNumber);
using DLLInitFn = std::int32_t(KIV_CDECL*)(GenericFunction* callbacks, PluginInfo* info,
                                           std::int32_t handle);
using DLLKillFn = void(KIV_CDECL*)();
using DLLGetReferenceNumberFn = std::int32_t(KIV_CDECL*)();

constexpr std::int32_t kSdkVersion = 200;

// The records' layout as the host sees it.
static_assert(sizeof(Vec3) == 24, "Vec3 is three doubles");
static_assert(sizeof(PluginInfo) == 644, "PluginInfo size");
static_assert(offsetof(PluginInfo, tag) == 128, "PluginInfo.tag offset");
static_assert(offsetof(PluginInfo, author) == 256, "PluginInfo.author offset");
static_assert(offsetof(PluginInfo, version) == 384, "PluginInfo.version offset");
static_assert(offsetof(PluginInfo, contact) == 512, "PluginInfo.contact offset");
static_assert(offsetof(PluginInfo, infoNumber) == 640, "PluginInfo.infoNumber offset");
static_assert(sizeof(FileRequest) == 72, "FileRequest size");
static_assert(offsetof(FileRequest, mode) == 64, "FileRequest.mode offset");
static_assert(sizeof(CallerContext) == 20, "CallerContext size");
static_assert(sizeof(ObjectRef) == 12, "ObjectRef size");
static_assert(sizeof(PositionEntry) == 72, "PositionEntry size");
static_assert(offsetof(PositionEntry, x) == 48, "PositionEntry.x offset");

#if defined(_WIN32) || UINTPTR_MAX == 0xFFFFFFFFu
// Pointer-holding layouts, exact on the host's 32-bit platform only.
static_assert(sizeof(void*) == 4, "the host platform has 4-byte pointers");
static_assert(sizeof(GenericFunction) * kHostServiceCount == 2108, "service table size");
static_assert(sizeof(GenericFunction) * kCallbackCreateInstance == 16, "slot 4 offset");
static_assert(sizeof(GenericFunction) * kCallbackReadKeyword == 32, "slot 8 offset");
static_assert(sizeof(GenericFunction) * kCallbackKeyDown == 68, "slot 17 offset");
static_assert(sizeof(GenericFunction) * kCallbackComputeFrame == 96, "slot 24 offset");
static_assert(sizeof(GenericFunction) * kCallbackQueryZero == 100, "slot 25 offset");
static_assert(sizeof(GenericFunction) * kCallbackGetName == 104, "slot 26 offset");
#endif

}  // namespace kiv

#endif  // KIVCAM_PLUGIN_KIVCAM_INTERFACE_H
