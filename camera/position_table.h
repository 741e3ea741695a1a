// The camera's table of named positions, filled from the configuration file's
// "num_" and "posi" entries (CamReadKeyword, plugin/camera_callbacks.h), and
// its lookup. Module-internal: no record here crosses to the host.
#ifndef KIVCAM_CAMERA_POSITION_TABLE_H
#define KIVCAM_CAMERA_POSITION_TABLE_H

#include <cstddef>
#include <cstdint>

#include "camera/name_key.h"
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
// at most kObjectNameSize bytes), or -1. name is a whole name buffer: the host
// may leave it unterminated, or anything behind its NUL. Answered through the
// table's index, in a time bounded whatever the names (position_index.h); the
// first lookup after the entries changed builds it first, without
// allocating.
std::int32_t FindPosition(const char (&name)[kObjectNameSize]);
// The same, given nameHash(name) (name_key.h).
std::int32_t FindPosition(const char (&name)[kObjectNameSize], std::uint64_t hash);

// The same answer by the file-order scan, without the index: what the index
// must agree with.
std::int32_t FindPositionByScan(const char (&name)[kObjectNameSize]);

// The entry at an index FindPosition gave.
const PositionEntry& positionAt(std::int32_t index);

#ifdef KIVCAM_COUNT_INTAKE_WORK
// What the intake has done since the program started, counted only where the
// table is built for the tests (the module is built without the counts):
// entries zeroed by resizes, index builds and the entries they covered.
struct IntakeWork {
  std::uint64_t entriesZeroed;
  std::uint64_t indexBuilds;
  std::uint64_t entriesIndexed;
};
IntakeWork intakeWork();
#endif

}  // namespace kiv

#endif  // KIVCAM_CAMERA_POSITION_TABLE_H
