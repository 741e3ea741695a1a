// The 32-bit key of a name, shared by the position table, its index and the
// lookup, so that all of them agree on it.
#ifndef KIVCAM_CAMERA_NAME_KEY_H
#define KIVCAM_CAMERA_NAME_KEY_H

#include <cstdint>
#include <cstring>

#include "kivcam/interface.h"

namespace kiv {

namespace name_key_detail {

constexpr std::uint64_t kLowBytes = 0x0101010101010101u;
constexpr std::uint64_t kHighBits = 0x8080808080808080u;
constexpr std::uint64_t kMultiplier = 0x9E3779B97F4A7C15u;
constexpr std::size_t kWords = kObjectNameSize / 8;
static_assert(kObjectNameSize % 8 == 0, "a name buffer is a whole number of words");

// Bytes i of the word, little end first, as one number: the same on every
// platform this module is built for.
inline std::uint64_t loadWord(const char* at) {
  std::uint64_t word;
  std::memcpy(&word, at, sizeof word);
  return word;
}

// The high bit of the lowest zero byte of word is set, and no bit below it;
// bytes above the lowest zero byte may show spurious bits, which the callers
// never look at.
inline std::uint64_t zeroBytes(std::uint64_t word) {
  return (word - kLowBytes) & ~word & kHighBits;
}

}  // namespace name_key_detail

// A hash of the bytes that strncmp over at most kObjectNameSize bytes looks at:
// those before the first NUL, never more than kObjectNameSize. Names that
// compare equal have equal keys, so a differing key rules an entry out; equal
// keys are confirmed by comparing the names.
//
// name MUST point at kObjectNameSize readable bytes (the module's own name
// buffers: an entry's name, the frame's copy of the object's name). They are
// read a word at a time; bytes after the first NUL are loaded but masked off,
// so whatever the host left there never changes the key.
inline std::uint32_t nameKey(const char* name) {
  using namespace name_key_detail;
  // Two lanes, even and odd words, so that a long name's multiplies overlap.
  std::uint64_t lanes[2] = {kObjectNameSize, kMultiplier};
  for (std::size_t i = 0; i < kWords; ++i) {
    std::uint64_t word = loadWord(name + 8 * i);
    const std::uint64_t zeros = zeroBytes(word);
    if (zeros != 0) {
      // Keep the bytes below the NUL: (lowest bit >> 7) - 1 masks them.
      word &= ((zeros & (0 - zeros)) >> 7) - 1;
    }
    std::uint64_t& lane = lanes[i & 1];
    lane = (lane ^ word) * kMultiplier;
    lane ^= lane >> 32;
    if (zeros != 0) break;
  }
  const std::uint64_t hash = (lanes[0] ^ (lanes[1] << 1)) * kMultiplier;
  return static_cast<std::uint32_t>(hash >> 32);
}

// True when a and b compare equal as strncmp(a, b, kObjectNameSize) does.
// Both MUST point at kObjectNameSize readable bytes; a word at a time, bytes
// after a's first NUL are loaded but not compared.
inline bool sameName(const char* a, const char* b) {
  using namespace name_key_detail;
  for (std::size_t i = 0; i < kWords; ++i) {
    const std::uint64_t wordA = loadWord(a + 8 * i);
    const std::uint64_t differ = wordA ^ loadWord(b + 8 * i);
    const std::uint64_t zeros = zeroBytes(wordA);
    if (zeros != 0) {
      // Compare up to and including the NUL: the lowest bit and all below it
      // cover exactly those bytes.
      const std::uint64_t lowest = zeros & (0 - zeros);
      return (differ & (lowest | (lowest - 1))) == 0;
    }
    if (differ != 0) return false;
  }
  return true;
}

}  // namespace kiv

#endif  // KIVCAM_CAMERA_NAME_KEY_H
