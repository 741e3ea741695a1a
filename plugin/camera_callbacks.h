// The six callbacks that DLLInit stores into the host's callback record (their
// types and slots: kivcam/callbacks.h). Registration defines three of them
// (plugin/registration.cpp); the camera defines the other three (camera/). The
// plug-in sees the camera through this header only.
#ifndef KIVCAM_PLUGIN_CAMERA_CALLBACKS_H
#define KIVCAM_PLUGIN_CAMERA_CALLBACKS_H

#include <cstdint>

#include "kivcam/interface.h"

namespace kiv {

// Registration: instance creation, the display name, and one that answers 0.
void KIV_CDECL CamCreateInstance(FourCC classCode, FourCC typeCode, void** result);
char* KIV_CDECL CamGetName(std::int32_t ignored, char* buffer, std::uint32_t length);
std::int32_t KIV_CDECL CamQueryZero();

// The camera: takes "num_" (the count) and "posi" (the positions), declining
// every other keyword with 0 and reading nothing for it.
std::int32_t KIV_CDECL CamReadKeyword(std::int32_t ignored, ReaderHandle reader, FourCC keyword);

// The camera: the host has processed the configuration file, so the table is
// settled; its room is fitted to its count and its index built, so that no
// frame has to. DLLInit calls this when HostFileProcess returns; keywords
// delivered later are taken all the same, their index built by the next
// lookup.
void SettlePositionTable();

// The camera: places the camera for the host's current object.
std::int32_t KIV_CDECL CamComputeFrame(std::int32_t ignored, const Vec3* base,
                                       const Vec3* reference, Vec3* position);

// The camera: turns the view by one degree for keys 75 (left) and 77 (right),
// only while this camera type is the active one.
void KIV_CDECL CamKeyDown(std::int32_t key);

}  // namespace kiv

#endif  // KIVCAM_PLUGIN_CAMERA_CALLBACKS_H
