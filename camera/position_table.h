// The camera's table of named positions, filled from the configuration file's
// "num_" and "posi" entries (CamReadKeyword, plugin/camera_callbacks.h), and
// its lookup. Module-internal: no record here crosses to the host.
#ifndef KIVCAM_CAMERA_POSITION_TABLE_H
#define KIVCAM_CAMERA_POSITION_TABLE_H

#include <cstddef>
#include <cstdint>

#include "kivcam/interface.h"

namespace kiv {

// One named camera position of the configuration file.
struct PositionEntry {
  char name[kObjectNameSize];
  double x;
  double y;
  double z;
};
static_assert(sizeof(PositionEntry) == kPositionEntryBytes, "PositionEntry size");
static_assert(offsetof(PositionEntry, x) == 48, "PositionEntry.x offset");

// Index of the first entry whose name equals name (compared as strncmp does over
// at most kObjectNameSize bytes), or -1.
std::int32_t FindPosition(const char* name);

// The entry at an index FindPosition gave.
const PositionEntry& positionAt(std::int32_t index);

}  // namespace kiv

#endif  // KIVCAM_CAMERA_POSITION_TABLE_H
