// What the "kivc" camera does that a host and a user can see, in numbers: the
// keys that turn its view, the degree-to-radian factor of its view angle, and
// the most positions its table can hold.
#ifndef KIVCAM_KIVCAM_CAMERA_TYPE_H
#define KIVCAM_KIVCAM_CAMERA_TYPE_H

#include <stdint.h>

#if defined(__cplusplus)
#include <cstdint>

namespace kiv {

// Key codes (the arrows of the numeric keypad): each press turns the view angle
// by one degree while "kivc" is the active camera type.
constexpr std::int32_t kKeyTurnLeft = 75;
constexpr std::int32_t kKeyTurnRight = 77;

// Degrees to radians, from the constant 3.1415926 (not full-precision pi): the
// view angle the host receives depends on these exact bits.
constexpr double kDegreesToRadians = 3.1415926 / 180.0;

// A table entry's size in the 32-bit module (a 48-byte name and three doubles)
// and the most bytes the table may take: what a 32-bit module can address at
// best. A count above kMaxPositionCount leaves the table empty.
constexpr std::int32_t kPositionEntryBytes = 72;
constexpr std::int32_t kMaxPositionCount = 0x7FFFFFFF / kPositionEntryBytes;
static_assert(kMaxPositionCount == 29826161, "the largest table");

}  // namespace kiv
#else
#include <assert.h>  // static_assert, which C11 spells as a macro

// The same numbers for C (which has no constexpr): the keys, the entry size and
// the largest count. A C host writes the factor as 3.1415926 / 180.0 itself.
enum {
  kKeyTurnLeft = 75,
  kKeyTurnRight = 77,
  kPositionEntryBytes = 72,
  kMaxPositionCount = 0x7FFFFFFF / kPositionEntryBytes,
};
static_assert(kMaxPositionCount == 29826161, "the largest table");
#endif

#endif  // KIVCAM_KIVCAM_CAMERA_TYPE_H
