// The camera: the table of named positions and its configuration keywords, the
// placement callback, and the view-angle keys. The host reaches these only
// through the callback record that DLLInit fills.
#ifndef KIVCAM_CAMERA_CAMERA_H
#define KIVCAM_CAMERA_CAMERA_H

#include <cstdint>

#include "../plugin/kivcam_interface.h"

namespace kiv {

// Registration callbacks, defined with the exports.
void KIV_CDECL CamCreateInstance(FourCC classCode, FourCC typeCode, void** result);
char* KIV_CDECL CamGetName(std::int32_t ignored, char* buffer, std::uint32_t length);
std::int32_t KIV_CDECL CamQueryZero();

// Takes "num_" (the count) and "posi" (the positions); declines every other
// keyword with 0, reading nothing for it.
std::int32_t KIV_CDECL CamReadKeyword(std::int32_t ignored, ReaderHandle reader, FourCC keyword);

// Index of the first entry whose name equals name (compared as strncmp does over
// at most kObjectNameSize bytes), or -1. name is a whole name buffer: the host
// may leave it unterminated, or anything behind its NUL. Answered through the
// table's index, in a time that does not depend on the table's size.
std::int32_t FindPosition(const char (&name)[kObjectNameSize]);

// The same answer by the file-order scan, without the index: what the index
// must agree with.
std::int32_t FindPositionByScan(const char (&name)[kObjectNameSize]);

// The entry at an index FindPosition gave.
const PositionEntry& positionAt(std::int32_t index);

// Places the camera for the host's current object.
std::int32_t KIV_CDECL CamComputeFrame(std::int32_t ignored, const Vec3* base,
                                       const Vec3* reference, Vec3* position);

// Turns the view by one degree for keys 75 (left) and 77 (right), only while
// this camera type is the active one.
void KIV_CDECL CamKeyDown(std::int32_t key);

}  // namespace kiv

#endif  // KIVCAM_CAMERA_CAMERA_H
