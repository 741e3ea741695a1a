// The 64-bit hash of a name, shared by the position table, its index and the
// lookup, so that all of them agree on it; and the word-at-a-time comparisons
// of names.
//
// The hash is seeded when the module is loaded (name_seed.cpp), so that a
// configuration file cannot choose names whose keys collide: it does not know
// them. The index's worst case does not rely on that (position_index.h): the
// seed only keeps the files that cost that worst case out of reach.
#ifndef KIVCAM_CAMERA_NAME_KEY_H
#define KIVCAM_CAMERA_NAME_KEY_H

#include <cstdint>
#include <cstring>

#include "kivcam/interface.h"

namespace kiv {

// The hash's seed: the starting values of its two lanes.
struct NameSeed {
  std::uint64_t lanes[2];
};

// The seed of this load of the module, taken before any name is hashed and
// never changed after.
extern NameSeed nameSeed;

// A seed from what the platform gives at the moment (its counters, the
// process, addresses of the stack and of the module): different from one load
// to the next. What nameSeed is taken from in the module.
NameSeed takeLoadSeed();

// The seed of the module built with KIVCAM_FIXED_NAME_SEED: the tests and the
// benchmarks build names against it that collide on purpose. Never the seed of
// the module a host loads.
constexpr NameSeed kFixedNameSeed = {{0x243F6A8885A308D3u, 0x13198A2E03707344u}};

namespace name_key_detail {

constexpr std::uint64_t kMultiplier = 0x9E3779B97F4A7C15u;
constexpr std::size_t kWords = kObjectNameSize / 8;
static_assert(kObjectNameSize % 8 == 0, "a name buffer is a whole number of words");

// Bytes i of the word (8 bytes, or a half of 4), little end first, as one
// number: the same on every platform this module is built for.
template <typename Word = std::uint64_t>
inline Word loadWord(const char* at) {
  Word word;
  std::memcpy(&word, at, sizeof word);
  return word;
}

// The high bit of the lowest zero byte of word is set, and no bit below it;
// bytes above the lowest zero byte may show spurious bits, which the callers
// never look at.
template <typename Word>
inline Word zeroBytes(Word word) {
  constexpr Word kLowBytes = static_cast<Word>(~Word{0} / 0xFF);  // 0x01 in each byte
  return (word - kLowBytes) & ~word & static_cast<Word>(kLowBytes << 7);
}

// The bytes of word before its first NUL, those after it zero; zeros is
// zeroBytes(word), not 0.
template <typename Word>
inline Word belowNul(Word word, Word zeros) {
  // (lowest bit >> 7) - 1 masks the bytes below the lowest zero byte.
  return word & (((zeros & (0 - zeros)) >> 7) - 1);
}

// Mixes word i of a name into its lane, the bytes from its NUL on left out;
// answers whether the word held the NUL, where the name ends.
inline bool mixWord(std::uint64_t (&lanes)[2], std::size_t i, std::uint64_t word) {
  const std::uint64_t zeros = zeroBytes(word);
  if (zeros != 0) word = belowNul(word, zeros);
  std::uint64_t& lane = lanes[i & 1];
  lane = (lane ^ word) * kMultiplier;
  lane ^= lane >> 32;
  return zeros != 0;
}

// The same steps in 32-bit halves, for a build whose registers are 32 bits
// wide: its compiler keeps a 64-bit lane in a pair of registers but moves the
// pair through memory at every step, which puts stores and reloads on the
// hash's way to the lookup. The halves give the same numbers (a test holds
// them equal): a word's zero bytes are found in each half alone, since the low
// half's subtraction borrows from the high one only when the low half holds a
// zero byte itself, and then the name ends there; the multiply keeps the
// product's low 64 bits from the three partial products that reach them.
struct HalfLane {
  std::uint32_t low;
  std::uint32_t high;
};

constexpr std::uint32_t kMultiplierLow = static_cast<std::uint32_t>(kMultiplier);
constexpr std::uint32_t kMultiplierHigh = static_cast<std::uint32_t>(kMultiplier >> 32);

// (lane ^ word) * kMultiplier, of a lane and a word in halves.
inline HalfLane multiplyHalves(std::uint32_t low, std::uint32_t high) {
  const std::uint64_t lowProduct = static_cast<std::uint64_t>(low) * kMultiplierLow;
  const std::uint32_t highSum =
      static_cast<std::uint32_t>(lowProduct >> 32) + low * kMultiplierHigh + high * kMultiplierLow;
  return {static_cast<std::uint32_t>(lowProduct), highSum};
}

// mixWord in halves: word i of a name as low and high.
inline bool mixWordHalves(HalfLane (&lanes)[2], std::size_t i, std::uint32_t low,
                          std::uint32_t high) {
  bool ends = false;
  const std::uint32_t lowZeros = zeroBytes(low);
  if (lowZeros != 0) {
    low = belowNul(low, lowZeros);
    high = 0;
    ends = true;
  } else {
    const std::uint32_t highZeros = zeroBytes(high);
    if (highZeros != 0) {
      high = belowNul(high, highZeros);
      ends = true;
    }
  }
  HalfLane& lane = lanes[i & 1];
  const HalfLane product = multiplyHalves(lane.low ^ low, lane.high ^ high);
  lane.low = product.low ^ product.high;
  lane.high = product.high;
  return ends;
}

inline HalfLane seedHalves(std::uint64_t lane) {
  return {static_cast<std::uint32_t>(lane), static_cast<std::uint32_t>(lane >> 32)};
}

// The hash's last step, (lanes[0] ^ (lanes[1] << 1)) * kMultiplier, in halves.
inline std::uint64_t finishHalves(const HalfLane (&lanes)[2]) {
  const HalfLane product =
      multiplyHalves(lanes[0].low ^ (lanes[1].low << 1),
                     lanes[0].high ^ (lanes[1].high << 1 | lanes[1].low >> 31));
  return static_cast<std::uint64_t>(product.high) << 32 | product.low;
}

// nameHash's two forms (below): a word at a time, and in halves.
inline std::uint64_t nameHashOfWords(const char* name) {
  // Two lanes, even and odd words, so that a long name's multiplies overlap.
  std::uint64_t lanes[2] = {nameSeed.lanes[0], nameSeed.lanes[1]};
  // Unrolled, so that the lanes stay in registers rather than in memory,
  // indexed by the word's parity (so too the halves below).
#pragma GCC unroll 6
  for (std::size_t i = 0; i < kWords; ++i) {
    if (mixWord(lanes, i, loadWord(name + 8 * i))) break;
  }
  return (lanes[0] ^ (lanes[1] << 1)) * kMultiplier;
}

inline std::uint64_t nameHashOfHalves(const char* name) {
  HalfLane lanes[2] = {seedHalves(nameSeed.lanes[0]), seedHalves(nameSeed.lanes[1])};
#pragma GCC unroll 6
  for (std::size_t i = 0; i < kWords; ++i) {
    if (mixWordHalves(lanes, i, loadWord<std::uint32_t>(name + 8 * i),
                      loadWord<std::uint32_t>(name + 8 * i + 4)))
      break;
  }
  return finishHalves(lanes);
}

}  // namespace name_key_detail

// Whether the hash is computed in 32-bit halves (1: a build whose pointers,
// and so its registers, are 32 bits wide) or a 64-bit word at a time (0).
#if UINTPTR_MAX > 0xFFFFFFFFu
#define KIVCAM_HASH_IN_HALVES 0
#else
#define KIVCAM_HASH_IN_HALVES 1
#endif

// A hash of the bytes that strncmp over at most kObjectNameSize bytes looks at:
// those before the first NUL, never more than kObjectNameSize. Names that
// compare equal have equal hashes, so a differing hash rules an entry out;
// equal hashes are confirmed by comparing the names. Its high half is a name's
// key in the index (nameKey), its low half orders the names the index keeps
// apart (position_index.cpp).
//
// name MUST point at kObjectNameSize readable bytes (the module's own name
// buffers: an entry's name, the frame's copy of the object's name). They are
// read a word (or half a word) at a time; bytes after the first NUL are loaded
// but masked off, so whatever the host left there never changes the hash.
inline std::uint64_t nameHash(const char* name) {
#if KIVCAM_HASH_IN_HALVES
  return name_key_detail::nameHashOfHalves(name);
#else
  return name_key_detail::nameHashOfWords(name);
#endif
}

// The name's key in the index: the hash's high half.
inline std::uint32_t nameKey(const char* name) {
  return static_cast<std::uint32_t>(nameHash(name) >> 32);
}

// True when a and b compare equal as strncmp(a, b, kObjectNameSize) does.
// Both MUST point at kObjectNameSize readable bytes; a word (or half a word)
// at a time, bytes after a's first NUL are loaded but not compared.
inline bool sameName(const char* a, const char* b) {
  using namespace name_key_detail;
#if KIVCAM_HASH_IN_HALVES
  for (std::size_t i = 0; i < 2 * kWords; ++i) {
    const std::uint32_t halfA = loadWord<std::uint32_t>(a + 4 * i);
    const std::uint32_t differ = halfA ^ loadWord<std::uint32_t>(b + 4 * i);
    const std::uint32_t zeros = zeroBytes(halfA);
    if (zeros != 0) {
      const std::uint32_t lowest = zeros & (0 - zeros);
      return (differ & (lowest | (lowest - 1))) == 0;
    }
    if (differ != 0) return false;
  }
#else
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
#endif
  return true;
}

// How many of a name's first words hashFreshName reads a byte at a time.
constexpr std::size_t kFreshBytewiseWords = 3;

// Whether a frame reads the object's name through hashFreshName(fresh, copy)
// (1), or hashes it in place with hashFreshName(fresh) and compares the host's
// buffer itself (0). The 64-bit build copies: there it takes a short name's
// frame from 2.7 to 2.0 times the cheapest host's, whichever way the host
// stores the name, and a 47-byte name's from 2.6 to 2.3 (docs/performance.md).
// The 32-bit build does not: assembling a long name's words from bytes in its
// few registers costs more than the wait it avoids, and the copy's stores more
// than the comparisons' waits, which only decide branches.
#if defined(__x86_64__)
#define KIVCAM_COPY_FRESH_NAME 1
#else
#define KIVCAM_COPY_FRESH_NAME 0
#endif

// The word of bytes from[0..7], read a byte at a time.
inline std::uint64_t bytewiseWord(const volatile unsigned char* from) {
  // Two halves of four bytes, which a 32-bit build assembles in its own
  // registers.
  const std::uint32_t low =
      static_cast<std::uint32_t>(from[0]) | static_cast<std::uint32_t>(from[1]) << 8 |
      static_cast<std::uint32_t>(from[2]) << 16 | static_cast<std::uint32_t>(from[3]) << 24;
  const std::uint32_t high =
      static_cast<std::uint32_t>(from[4]) | static_cast<std::uint32_t>(from[5]) << 8 |
      static_cast<std::uint32_t>(from[6]) << 16 | static_cast<std::uint32_t>(from[7]) << 24;
  return static_cast<std::uint64_t>(high) << 32 | low;
}

// nameHash(copy) of the name in fresh, a buffer the host has just written,
// which is copied into copy up to and including the word that holds its first
// NUL (all six words of a name without one); the words after it are left as
// they were, and nothing reads them. The words are hashed as they are read,
// in registers, rather than loaded back from copy, which would put a store
// and its reload on the way to the lookup's first place; copy is for the
// comparisons, which read it a word at a time.
//
// A word-wide load of bytes that the host stored in several pieces (a byte at
// a time, as a strncpy loop does, or the name in overlapping pieces and the
// NUL on its own, as a memcpy does) cannot be served from those stores: it
// waits until they reach the cache, longer than the rest of the lookup takes.
// A byte load lies within the one store that wrote its byte, which can serve
// it. So the first 24 bytes, which hold the whole of most names and their
// NUL, are read a byte at a time; of a longer name the next two words a word
// at a time, which a host that copies the name in wide pieces serves, and the
// last word, which holds a 41- to 47-byte name's NUL, a byte at a time again:
// for a 47-byte name copied at once that takes the hit from 2.6 to 2.3 times
// the floor, where reading the two middle words a byte at a time as well
// costs more than it saves.
inline std::uint64_t hashFreshName(const char* fresh, char* copy) {
  using namespace name_key_detail;
  const volatile unsigned char* from = reinterpret_cast<const volatile unsigned char*>(fresh);
  // nameHash's steps, word for word (a test holds the two equal).
  std::uint64_t lanes[2] = {nameSeed.lanes[0], nameSeed.lanes[1]};
  constexpr std::size_t kLast = kWords - 1;
#pragma GCC unroll 6
  for (std::size_t i = 0; i < kWords; ++i) {
    std::uint64_t word = i < kFreshBytewiseWords || i == kLast ? bytewiseWord(from + 8 * i)
                                                               : loadWord(fresh + 8 * i);
    std::memcpy(copy + 8 * i, &word, sizeof word);
    if (mixWord(lanes, i, word)) break;
  }
  return (lanes[0] ^ (lanes[1] << 1)) * kMultiplier;
}

#if KIVCAM_HASH_IN_HALVES
// The half of bytes from[0..3], read a byte at a time. Each byte passes
// through an empty asm statement, so that the compiler cannot merge the four
// loads into one load of the half (the wait this reading avoids); unlike
// volatile loads, the bytes of several halves need not be loaded in the order
// written, so that each half is assembled as it is loaded rather than all its
// bytes kept (and spilled) first.
inline std::uint32_t bytewiseHalf(const char* from) {
  std::uint32_t half = 0;
  for (std::size_t i = 0; i < 4; ++i) {
    std::uint32_t byte = static_cast<unsigned char>(from[i]);
    __asm__("" : "+r"(byte));
    half |= byte << (8 * i);
  }
  return half;
}

// nameHash(fresh) of the name in fresh, a buffer the host has just written:
// the 32-bit build's way of reading it. Where its byte 15 is a NUL, the name
// ends in its first two words, which are read a byte at a time: a load of a
// half that the host stored in pieces (a byte at a time, or the name and then
// its NUL) would wait until those stores reach the cache, and for a short
// name that wait is most of the frame. A longer name is read a half at a
// time, as nameHash reads it: assembling its six words from bytes in this
// build's few registers costs more than the wait it avoids.
inline std::uint64_t hashFreshName(const char* fresh) {
  using namespace name_key_detail;
  if (fresh[15] != 0) return nameHashOfHalves(fresh);
  HalfLane lanes[2] = {seedHalves(nameSeed.lanes[0]), seedHalves(nameSeed.lanes[1])};
  // With byte 15 a NUL, the first word or the second holds the name's end.
  if (!mixWordHalves(lanes, 0, bytewiseHalf(fresh), bytewiseHalf(fresh + 4))) {
    mixWordHalves(lanes, 1, bytewiseHalf(fresh + 8), bytewiseHalf(fresh + 12));
  }
  return finishHalves(lanes);
}
#endif

}  // namespace kiv

#endif  // KIVCAM_CAMERA_NAME_KEY_H
