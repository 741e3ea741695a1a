// The 32-bit key of an object name that the position table keeps beside each
// entry, so that a lookup passes most entries with one integer compare.
#ifndef KIVCAM_CAMERA_NAME_KEY_H
#define KIVCAM_CAMERA_NAME_KEY_H

#include <cstddef>
#include <cstdint>

#include "kivcam/interface.h"

namespace kiv {

// A hash of the bytes that a comparison over at most kObjectNameSize bytes looks
// at: those before the first NUL, never more than kObjectNameSize. Names that
// compare equal have equal keys, so a differing key rules an entry out; equal
// keys are confirmed by the comparison itself. The empty name's key is 0, which
// makes zeroed room hold the right keys. Reads no byte past the NUL.
inline std::uint32_t nameKey(const char* name) {
  std::uint64_t hash = 0;
  std::size_t at = 0;
  while (at < kObjectNameSize && name[at] != '\0') {
    // The next (up to) eight bytes as one word, little end first.
    std::uint64_t word = 0;
    for (unsigned shift = 0; shift < 64 && at < kObjectNameSize && name[at] != '\0';
         shift += 8, ++at) {
      word |= static_cast<std::uint64_t>(static_cast<unsigned char>(name[at])) << shift;
    }
    hash = (hash ^ word) * 0x9E3779B97F4A7C15u;
    hash ^= hash >> 29;
  }
  return static_cast<std::uint32_t>(hash ^ (hash >> 32));
}

}  // namespace kiv

#endif  // KIVCAM_CAMERA_NAME_KEY_H
