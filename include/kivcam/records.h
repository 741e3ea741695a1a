// The records that cross between host and module, the four-character codes, and
// the text field sizes.
//
// Every record is plain data with natural alignment (no packing). The sizes and
// offsets asserted at the end are those the host expects on its 32-bit platform
// and MUST NOT change. Texts are fixed-size arrays of single-byte characters
// ending in NUL, compared byte by byte and case-sensitively.
#ifndef KIVCAM_KIVCAM_RECORDS_H
#define KIVCAM_KIVCAM_RECORDS_H

#include <stddef.h>
#include <stdint.h>

#include "kivcam/abi.h"

#if defined(__cplusplus)
#include <cstddef>
#include <cstdint>

namespace kiv {
#endif

// A four-character code, first character in the most significant byte. Types,
// classes, keywords and fallback requests are named by such codes.
typedef uint32_t FourCC;

#if defined(__cplusplus)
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
#else
// C has no constexpr: the same codes and sizes as constants. The C++ build pins
// the codes to their characters above, the layout asserts below pin the sizes,
// and a test compares what C sees of these headers with what C++ sees.
enum {
  kClassCamera = 0x63616D65,
  kTypeKivCam = 0x6B697663,
  kKeywordCount = 0x6E756D5F,
  kKeywordPositions = 0x706F7369,
  kFallbackCamera = 0x636F636B,
};
enum { kInfoTextSize = 128, kFileNameSize = 64, kFileModeSize = 8, kObjectNameSize = 48 };
#endif

// Three IEEE doubles, x, y, z. Passed by address; returned by value through the
// platform's hidden return pointer. (Each record is declared with a typedef
// of its own name, so that C names it as C++ does.)
typedef struct Vec3 {
  double x;
  double y;
  double z;
} Vec3;

// The information record. Owned by the host, which passes it to DLLInit; the
// module MUST write only the five texts (each NUL-terminated, the host's bytes
// behind the terminator left alone) and infoNumber, and MUST NOT keep the
// address after DLLInit returns.
typedef struct PluginInfo {
  char name[kInfoTextSize];
  char tag[kInfoTextSize];
  char author[kInfoTextSize];
  char version[kInfoTextSize];
  char contact[kInfoTextSize];
  int32_t infoNumber;
} PluginInfo;

// Names a file for the three file services. Owned by the module; the same
// record MUST go to open, process and close of one file.
typedef struct FileRequest {
  char name[kFileNameSize];
  char mode[kFileModeSize];
} FileRequest;

// Who asks the host to process a file: {0, reference number, 0, 0, 0}. Owned by
// the caller for the duration of HostFileProcess.
typedef struct CallerContext {
  int32_t words[5];
} CallerContext;

// An object reference, opaque to the module: HostGetObject fills it, and the
// module hands it back to the object services within the same frame.
typedef struct ObjectRef {
  unsigned char bytes[12];
} ObjectRef;

// The opaque handle of one keyword entry's values. The host gives it to
// CamReadKeyword; it is valid only during that call, and the module MUST hand
// it back unchanged to every read it makes then and MUST NOT keep it.
typedef int32_t ReaderHandle;

// A slot of the host's service table or of the callback record. The real type
// of each slot is given by services.h and callbacks.h; only the module's service
// wrappers and the host's tables convert between the two.
typedef void(KIV_CDECL* GenericFunction)(void);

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
static_assert(kObjectNameSize == 48, "object name size");

#if defined(__cplusplus)
}  // namespace kiv
#endif

#endif  // KIVCAM_KIVCAM_RECORDS_H
