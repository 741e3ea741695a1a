// The index of the position table: finds the first entry of a name in a time
// bounded whatever the names. Its room is taken when the table's is (outside
// any frame); it is built in that room, without allocating, once the table is
// settled: when the configuration has been read, or at the first lookup after
// a change. A frame only reads it.
//
// A name is looked for in a bounded few places from its home; the names whose
// places a crowd has all taken (names made to share a key, or keys laid on
// consecutive homes) are kept apart in order and found by binary search. So a
// lookup costs at most those places and a binary search, and the build at
// most those places an entry and a sort of the names kept apart, which names
// of random keys leave next to empty. The keys are seeded at each load
// (name_key.h), so that a file cannot even choose them.
//
// When the index's room cannot be had, a cheaper aid is kept instead: one key
// per entry, which the file-order scan passes with one compare an entry.
// Without room for that either the scan compares names alone. Every one of
// these answers exactly as the file-order scan does.
#ifndef KIVCAM_CAMERA_POSITION_INDEX_H
#define KIVCAM_CAMERA_POSITION_INDEX_H

#include <cstdint>

#include "camera/name_key.h"
#include "camera/position_table.h"
#include "kivcam/interface.h"

namespace kiv {

// Takes room for the aid of a table of up to entries entries (none for 0 or
// less), releasing the room and the aid held before: two places an entry and
// its place apart (25 bytes with the sort's share), or when that cannot be had
// one key an entry, or nothing. Allocates with calloc only; never throws. The
// index's only allocation.
void reservePositionIndex(std::int32_t entries);

// Builds the aid for entries 0 to count - 1 (none for a count of 0 or less) in
// the room reserved last, replacing the aid built before. count MUST be at most
// what was reserved. Allocates nothing, so that a frame may build it.
void buildPositionIndex(const PositionEntry* entries, std::int32_t count);

// Releases the room and the aid.
void releasePositionIndex();

// The index of the first entry of entries[0..count-1] whose name equals name as
// strncmp over kObjectNameSize bytes finds, or -1. entries and count MUST be
// those of the last buildPositionIndex. Allocates nothing.
std::int32_t findIndexed(const PositionEntry* entries, std::int32_t count,
                         const char (&name)[kObjectNameSize]);
// The same, given nameHash(name): for the frame, which hashes the host's name
// as it reads it (hashFreshName, name_key.h).
std::int32_t findIndexed(const PositionEntry* entries, std::int32_t count,
                         const char (&name)[kObjectNameSize], std::uint64_t hash);

// The same answer by the file-order scan alone, which ignores the index: what
// findIndexed falls back to, and what it must agree with.
std::int32_t findByScan(const PositionEntry* entries, std::int32_t count,
                        const char (&name)[kObjectNameSize]);

}  // namespace kiv

#endif  // KIVCAM_CAMERA_POSITION_INDEX_H
