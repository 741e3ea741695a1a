// The position table's index: open addressing over the name keys, linear
// probing at a load of at most one half, a bounded number of places a name,
// and an ordered list of the names crowded out of theirs. It holds the first
// entry of each name only, so a lookup answers what the file-order scan
// answers.
#include "camera/position_index.h"

#include <cstdlib>

#include "camera/name_key.h"

namespace kiv {
namespace {

// One place of the index: an entry's key and its index + 1; 0 marks an empty
// place, so room from calloc is an empty index.
struct Slot {
  std::uint32_t key;
  std::uint32_t entryPlusOne;
};

// An entry the index keeps apart, in order (see fillSlots): the low half of
// its name's hash, then its index.
struct Apart {
  std::uint32_t low;
  std::uint32_t entry;
};

// The room reserved for the aid, and what the last build made in it: the
// index (slots, capacity, and the entries kept apart), or else one key per
// entry (keys), or nothing. The room is owned from one reserve to the next
// reserve or release.
struct PositionIndex {
  void* room;
  std::uint32_t roomEntries;  // the entries it has room for (0 without room)
  bool roomHoldsSlots;        // the index's (position_index.h); else one key an entry
  bool roomClean;             // all zero, as calloc gave it: no build yet
  Slot* slots;
  std::uint32_t capacity;  // twice the entry count: a load of at most one half
  Apart* apart;            // behind the slots, in order
  std::uint32_t apartCount;
  // Behind them, where more than a few are apart: for each of 2^bits ranges
  // of the hashes' low halves (by their top bits), where its names begin in
  // apart, and then apartCount; so that a search starts in its range alone
  // (and room for as many again, which the sort uses).
  std::uint32_t* ranges;
  std::uint32_t rangeBits;  // 0: no ranges
  std::uint32_t* keys;
};

PositionIndex positionIndex = {nullptr, 0, false,   false, nullptr, 0,
                               nullptr, 0, nullptr, 0,     nullptr};

// A name is looked for in at most this many places from its home, and the
// build places it within them; a name for which they are all taken is kept
// apart, in an ordered list. So neither a frame nor the build visits more
// places a name, whatever the names: a file whose names share a key, or whose
// keys lie on consecutive homes, costs no more than this and a binary search.
// Names with random keys are kept apart about one in 200 at a load of one
// half, and about one miss in 30 then searches the list, in the few names of
// its range.
constexpr std::uint32_t kProbeLimit = 8;

// The place a key's probe starts at: the key scaled to [0, capacity), which
// needs no power-of-two capacity.
std::uint32_t homeOf(std::uint32_t key, std::uint32_t capacity) {
  return static_cast<std::uint32_t>((static_cast<std::uint64_t>(key) * capacity) >> 32);
}

// A total order of names, in which the names that compare equal as
// sameName does are equal: negative, 0 or positive as a sorts before, with or
// after b. Words are compared as numbers, each with its bytes after the NUL
// zeroed (not the order strcmp gives, which nothing here needs). Both MUST
// point at kObjectNameSize readable bytes. Compiled for size: only the sort
// and the search of the names kept apart use it.
[[gnu::cold]] int compareNames(const char* a, const char* b) {
  for (std::size_t i = 0; i < name_key_detail::kWords; ++i) {
    std::uint64_t wordA = name_key_detail::loadWord(a + 8 * i);
    std::uint64_t wordB = name_key_detail::loadWord(b + 8 * i);
    const std::uint64_t zerosA = name_key_detail::zeroBytes(wordA);
    const std::uint64_t zerosB = name_key_detail::zeroBytes(wordB);
    if (zerosA != 0) wordA = name_key_detail::belowNul(wordA, zerosA);
    if (zerosB != 0) wordB = name_key_detail::belowNul(wordB, zerosB);
    // Equal words with a NUL end both names at the same byte.
    if (wordA != wordB) return wordA < wordB ? -1 : 1;
    if (zerosA != 0) return 0;
  }
  return 0;
}

// The order of the entries kept apart: by the low half of the hash, then by
// name, then by index, so that the first entry of a name comes first.
bool before(const Apart& a, const Apart& b, const PositionEntry* entries) {
  if (a.low != b.low) return a.low < b.low;
  const int order = compareNames(entries[a.entry].name, entries[b.entry].name);
  if (order != 0) return order < 0;
  return a.entry < b.entry;
}

// Heapsort: in place, no allocation, and n log n compares whatever the order.
[[gnu::cold]] void sortApart(Apart* items, std::uint32_t count, const PositionEntry* entries) {
  const auto siftDown = [&](std::uint32_t at, std::uint32_t end) {
    for (;;) {
      std::uint32_t child = 2 * at + 1;
      if (child >= end) return;
      if (child + 1 < end && before(items[child], items[child + 1], entries)) ++child;
      if (!before(items[at], items[child], entries)) return;
      const Apart moved = items[at];
      items[at] = items[child];
      items[child] = moved;
      at = child;
    }
  };
  for (std::uint32_t at = count / 2; at-- > 0;) siftDown(at, count);
  for (std::uint32_t end = count; end-- > 1;) {
    const Apart largest = items[0];
    items[0] = items[end];
    items[end] = largest;
    siftDown(0, end);
  }
}

// Fills slots (capacity places, all empty) with the first entry of each name;
// the first entry of a name whose kProbeLimit places are taken goes to apart.
// Answers how many went there.
//
// A name's later entries are never kept: one finds the first within its
// places (which stay taken once taken), or finds them all taken as the first
// did and joins it apart, where the order puts the first ahead.
//
// A large table's places are far apart in memory, so the hashes are computed
// kAhead entries before their insertion and their first places prefetched:
// the misses of several insertions overlap instead of following one another.
std::uint32_t fillSlots(Slot* slots, std::uint32_t capacity, Apart* apart,
                        const PositionEntry* entries, std::int32_t count) {
  std::uint32_t apartCount = 0;
  constexpr std::int32_t kAhead = 16;
  std::uint64_t hashes[kAhead];
  const auto prepare = [&](std::int32_t i) {
    const std::uint64_t hash = nameHash(entries[i].name);
    hashes[i % kAhead] = hash;
    __builtin_prefetch(&slots[homeOf(static_cast<std::uint32_t>(hash >> 32), capacity)], 1);
  };
  for (std::int32_t i = 0; i < count && i < kAhead; ++i) prepare(i);
  for (std::int32_t i = 0; i < count; ++i) {
    const std::uint64_t hash = hashes[i % kAhead];
    if (i + kAhead < count) prepare(i + kAhead);
    const std::uint32_t key = static_cast<std::uint32_t>(hash >> 32);
    const char* name = entries[i].name;
    std::uint32_t at = homeOf(key, capacity);
    std::uint32_t visits = 0;
    for (;;) {
      const Slot slot = slots[at];
      if (slot.entryPlusOne == 0) {
        slots[at] = {key, static_cast<std::uint32_t>(i) + 1};
        break;
      }
      // An earlier entry of the same name holds the place: the later one is
      // never found, as in the scan.
      if (slot.key == key && sameName(name, entries[slot.entryPlusOne - 1].name)) break;
      if (++visits == kProbeLimit) {
        apart[apartCount++] = {static_cast<std::uint32_t>(hash), static_cast<std::uint32_t>(i)};
        break;
      }
      if (++at == capacity) at = 0;
    }
  }
  return apartCount;
}

// Sorts the count names in apart and fills ranges (room for count / 4 + 4)
// for them; answers the ranges' bits: one range for about every 8 names, up
// to 2^20 ranges; none for fewer than 16 names, which are sorted whole. The
// names are first moved into their ranges in place (counted, then each swapped
// into its range's next place), then each range is sorted on its own, so that
// names of random hashes take linear time; names crowded into one range
// still take n log n.
[[gnu::cold]] std::uint32_t sortIntoRanges(std::uint32_t* ranges, Apart* apart, std::uint32_t count,
                                           const PositionEntry* entries) {
  std::uint32_t bits = 0;
  while (bits < 20 && (2u << bits) <= count / 8) ++bits;
  if (bits == 0) {
    sortApart(apart, count, entries);
    return 0;
  }
  const std::uint32_t shift = 32 - bits;
  const std::uint32_t rangeCount = 1u << bits;
  std::uint32_t* next = ranges + rangeCount + 1;  // each range's next place
  std::memset(ranges, 0, (rangeCount + 1) * sizeof *ranges);
  for (std::uint32_t i = 0; i < count; ++i) ++ranges[(apart[i].low >> shift) + 1];
  for (std::uint32_t range = 1; range <= rangeCount; ++range) ranges[range] += ranges[range - 1];
  std::memcpy(next, ranges, rangeCount * sizeof *ranges);
  for (std::uint32_t range = 0; range < rangeCount; ++range) {
    while (next[range] < ranges[range + 1]) {
      const std::uint32_t home = apart[next[range]].low >> shift;
      if (home == range) {
        ++next[range];
      } else {
        const Apart moved = apart[next[range]];
        apart[next[range]] = apart[next[home]];
        apart[next[home]++] = moved;
      }
    }
  }
  for (std::uint32_t range = 0; range < rangeCount; ++range) {
    sortApart(apart + ranges[range], ranges[range + 1] - ranges[range], entries);
  }
  return bits;
}

// The first entry of name among those kept apart, or -1: the first in their
// order that does not sort before name, if it is name. The search starts in
// the range of name's low half, and compares names only among equal halves.
// Compiled for size, as the sort is: only a crowded file's names come here.
[[gnu::noinline, gnu::cold]] std::int32_t findApart(const PositionEntry* entries, std::uint32_t low,
                                                    const char (&name)[kObjectNameSize]) {
  const Apart* apart = positionIndex.apart;
  std::uint32_t first = 0;
  std::uint32_t end = positionIndex.apartCount;
  if (positionIndex.rangeBits != 0) {
    const std::uint32_t range = low >> (32 - positionIndex.rangeBits);
    first = positionIndex.ranges[range];
    end = positionIndex.ranges[range + 1];
  }
  for (std::uint32_t rest = end - first; rest > 0;) {
    const std::uint32_t half = rest / 2;
    const Apart& item = apart[first + half];
    if (item.low < low || (item.low == low && compareNames(entries[item.entry].name, name) < 0)) {
      first += half + 1;
      rest -= half + 1;
    } else {
      rest = half;
    }
  }
  if (first == end) return -1;
  const Apart& found = apart[first];
  if (found.low != low || !sameName(name, entries[found.entry].name)) return -1;
  return static_cast<std::int32_t>(found.entry);
}

void releaseAll() {
  std::free(positionIndex.room);
  positionIndex = {nullptr, 0, false, false, nullptr, 0, nullptr, 0, nullptr, 0, nullptr};
}

// The room goes back to the heap when the module is unloaded.
struct ReleaseAtUnload {
  ~ReleaseAtUnload() { releaseAll(); }
} releaseAtUnload;

// The keyed file-order scan: keys are tested a block at a time (the compiler
// turns the inner loop into vector compares); only an entry whose key matches
// is compared by name.
// It answers only where the index's room could not be had, and the plain scan
// only where not even the keys' room could be had: both are kept out of line
// and marked cold (compiled for size), as is the reserve, which runs once a
// growth.
[[gnu::noinline, gnu::cold]] std::int32_t findByKeys(const PositionEntry* entries,
                                                     const std::uint32_t* keys, std::int32_t count,
                                                     const char (&name)[kObjectNameSize]) {
  const std::uint32_t key = nameKey(name);
  constexpr std::int32_t kBlock = 32;
  std::int32_t i = 0;
  for (; count - i >= kBlock; i += kBlock) {
    std::uint32_t found = 0;
    for (std::int32_t j = 0; j < kBlock; ++j) found |= keys[i + j] == key ? 1u : 0u;
    if (found == 0) continue;
    for (std::int32_t at = i; at < i + kBlock; ++at) {
      if (keys[at] == key && sameName(name, entries[at].name)) return at;
    }
  }
  for (; i < count; ++i) {
    if (keys[i] == key && sameName(name, entries[i].name)) return i;
  }
  return -1;
}

}  // namespace

[[gnu::cold]] void reservePositionIndex(std::int32_t entries) {
  releaseAll();
  if (entries <= 0) return;
  // entries is at most 0x7FFFFFFF / 72, so the room's bytes are a 32-bit
  // size: two places an entry, its place apart and the ranges' share.
  const std::size_t wanted = static_cast<std::size_t>(entries);
  void* room = std::calloc(
      wanted * (2 * sizeof(Slot) + sizeof(Apart)) + (wanted / 4 + 4) * sizeof(std::uint32_t), 1);
  const bool holdsSlots = room != nullptr;
  if (room == nullptr) room = std::calloc(wanted, sizeof(std::uint32_t));
  if (room == nullptr) return;  // the plain scan answers
  positionIndex.room = room;
  positionIndex.roomEntries = static_cast<std::uint32_t>(entries);
  positionIndex.roomHoldsSlots = holdsSlots;
  positionIndex.roomClean = true;
}

void buildPositionIndex(const PositionEntry* entries, std::int32_t count) {
  positionIndex.slots = nullptr;
  positionIndex.capacity = 0;
  positionIndex.apartCount = 0;
  positionIndex.rangeBits = 0;
  positionIndex.keys = nullptr;
  // Without room for this many entries the plain scan answers.
  if (count <= 0 || static_cast<std::uint32_t>(count) > positionIndex.roomEntries) return;
  const bool clean = positionIndex.roomClean;
  positionIndex.roomClean = false;
  if (positionIndex.roomHoldsSlots) {
    Slot* slots = static_cast<Slot*>(positionIndex.room);
    const std::uint32_t capacity = 2u * static_cast<std::uint32_t>(count);
    if (!clean) std::memset(slots, 0, capacity * sizeof(Slot));
    Apart* apart = reinterpret_cast<Apart*>(slots + capacity);
    positionIndex.apartCount = fillSlots(slots, capacity, apart, entries, count);
    positionIndex.apart = apart;
    positionIndex.ranges = reinterpret_cast<std::uint32_t*>(apart + count);
    positionIndex.rangeBits =
        sortIntoRanges(positionIndex.ranges, apart, positionIndex.apartCount, entries);
    positionIndex.slots = slots;
    positionIndex.capacity = capacity;
    return;
  }
  std::uint32_t* keys = static_cast<std::uint32_t*>(positionIndex.room);
  for (std::int32_t i = 0; i < count; ++i) keys[i] = nameKey(entries[i].name);
  positionIndex.keys = keys;
}

void releasePositionIndex() {
  releaseAll();
}

namespace {

// findIndexed, the name's hash given by hashOf(), called where the probe needs
// it: after the checks that answer without it, so that the lookup that hashes
// the name itself does so only when it probes.
template <typename HashOf>
[[gnu::always_inline]] inline std::int32_t findWith(const PositionEntry* entries,
                                                    std::int32_t count,
                                                    const char (&name)[kObjectNameSize],
                                                    HashOf&& hashOf) {
  if (count <= 0) return -1;
  const Slot* slots = positionIndex.slots;
  if (slots == nullptr) {
    if (positionIndex.keys != nullptr) return findByKeys(entries, positionIndex.keys, count, name);
    return findByScan(entries, count, name);
  }
  const std::uint32_t capacity = positionIndex.capacity;
  const std::uint64_t hash = hashOf();
  const std::uint32_t key = static_cast<std::uint32_t>(hash >> 32);
  // An empty place ends the probe: the name would be there, or before it.
  std::uint32_t at = homeOf(key, capacity);
  for (std::uint32_t visits = 0; visits < kProbeLimit; ++visits) {
    const Slot slot = slots[at];
    if (slot.entryPlusOne == 0) return -1;
    if (slot.key == key) {
      const std::int32_t entry = static_cast<std::int32_t>(slot.entryPlusOne - 1);
      if (sameName(name, entries[entry].name)) return entry;
    }
    if (++at == capacity) at = 0;
  }
  // All its places taken, and the name in none: it is apart, or nowhere.
  if (positionIndex.apartCount == 0) return -1;
  return findApart(entries, static_cast<std::uint32_t>(hash), name);
}

}  // namespace

std::int32_t findIndexed(const PositionEntry* entries, std::int32_t count,
                         const char (&name)[kObjectNameSize]) {
  return findWith(entries, count, name, [&name] { return nameHash(name); });
}

std::int32_t findIndexed(const PositionEntry* entries, std::int32_t count,
                         const char (&name)[kObjectNameSize], std::uint64_t hash) {
  return findWith(entries, count, name, [hash] { return hash; });
}

[[gnu::noinline, gnu::cold]] std::int32_t findByScan(const PositionEntry* entries,
                                                     std::int32_t count,
                                                     const char (&name)[kObjectNameSize]) {
  for (std::int32_t i = 0; i < count; ++i) {
    if (sameName(name, entries[i].name)) return i;
  }
  return -1;
}

}  // namespace kiv
