// The position table's index: open addressing over the name keys, linear
// probing, at a load of at most one half. It holds the first entry of each
// name only, so a lookup answers what the file-order scan answers.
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

// The room reserved for the aid, and what the last build made in it: the
// index (slots, capacity), or else one key per entry (keys), or nothing. The
// room is owned from one reserve to the next reserve or release.
struct PositionIndex {
  void* room;
  std::uint32_t roomEntries;  // the entries it has room for (0 without room)
  bool roomHoldsSlots;        // two places an entry; else one key an entry
  bool roomClean;             // all zero, as calloc gave it: no build yet
  Slot* slots;
  std::uint32_t capacity;  // twice the entry count: a load of at most one half
  std::uint32_t* keys;
};

PositionIndex positionIndex = {nullptr, 0, false, false, nullptr, 0, nullptr};

// A build may visit at most this many places per entry (and a few more for
// small tables) before the index is given up for the keys. Names with random
// keys visit about 2.5 per entry at a load of one half; only a file made so
// that many names crowd the same places comes near this, and it then costs no
// more than the keyed scan.
constexpr std::uint64_t kBuildVisitsPerEntry = 16;
constexpr std::uint64_t kBuildVisitsSlack = 256;

// The place a key's probe starts at: the key scaled to [0, capacity), which
// needs no power-of-two capacity.
std::uint32_t homeOf(std::uint32_t key, std::uint32_t capacity) {
  return static_cast<std::uint32_t>((static_cast<std::uint64_t>(key) * capacity) >> 32);
}

// Fills slots (capacity places, all empty) with the first entry of each name.
// False when the visits exceed the budget; the slots are then half filled.
//
// A large table's places are far apart in memory, so the keys are computed
// kAhead entries before their insertion and their first places prefetched:
// the misses of several insertions overlap instead of following one another.
bool fillSlots(Slot* slots, std::uint32_t capacity, const PositionEntry* entries,
               std::int32_t count) {
  const std::uint64_t budget =
      kBuildVisitsPerEntry * static_cast<std::uint64_t>(count) + kBuildVisitsSlack;
  std::uint64_t visits = 0;
  constexpr std::int32_t kAhead = 16;
  std::uint32_t keys[kAhead];
  const auto prepare = [&](std::int32_t i) {
    const std::uint32_t key = nameKey(entries[i].name);
    keys[i % kAhead] = key;
    __builtin_prefetch(&slots[homeOf(key, capacity)], 1);
  };
  for (std::int32_t i = 0; i < count && i < kAhead; ++i) prepare(i);
  for (std::int32_t i = 0; i < count; ++i) {
    const std::uint32_t key = keys[i % kAhead];
    if (i + kAhead < count) prepare(i + kAhead);
    const char* name = entries[i].name;
    std::uint32_t at = homeOf(key, capacity);
    for (;;) {
      const Slot slot = slots[at];
      if (slot.entryPlusOne == 0) {
        slots[at] = {key, static_cast<std::uint32_t>(i) + 1};
        break;
      }
      // An earlier entry of the same name holds the place: the later one is
      // never found, as in the scan.
      if (slot.key == key && sameName(name, entries[slot.entryPlusOne - 1].name)) break;
      if (++visits > budget) return false;
      if (++at == capacity) at = 0;
    }
  }
  return true;
}

void releaseAll() {
  std::free(positionIndex.room);
  positionIndex = {nullptr, 0, false, false, nullptr, 0, nullptr};
}

// The room goes back to the heap when the module is unloaded.
struct ReleaseAtUnload {
  ~ReleaseAtUnload() { releaseAll(); }
} releaseAtUnload;

// The keyed file-order scan: keys are tested a block at a time (the compiler
// turns the inner loop into vector compares); only an entry whose key matches
// is compared by name.
// Kept out of line, as is findByScan: neither is the frame's usual path, and
// inlined they would make the module much larger. The plain scan, which
// answers only where not even the keys' room could be had, is also marked
// cold (compiled for size), as is the reserve, which runs once a growth.
[[gnu::noinline]] std::int32_t findByKeys(const PositionEntry* entries, const std::uint32_t* keys,
                                          std::int32_t count, const char (&name)[kObjectNameSize]) {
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
  // entries is at most 0x7FFFFFFF / 72, so twice it fits 32 bits, and the
  // room's bytes a 32-bit size.
  const std::size_t wanted = static_cast<std::size_t>(entries);
  void* room = std::calloc(2 * wanted, sizeof(Slot));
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
  positionIndex.keys = nullptr;
  // Without room for this many entries the plain scan answers.
  if (count <= 0 || static_cast<std::uint32_t>(count) > positionIndex.roomEntries) return;
  const bool clean = positionIndex.roomClean;
  positionIndex.roomClean = false;
  if (positionIndex.roomHoldsSlots) {
    Slot* slots = static_cast<Slot*>(positionIndex.room);
    const std::uint32_t capacity = 2u * static_cast<std::uint32_t>(count);
    if (!clean) std::memset(slots, 0, capacity * sizeof(Slot));
    if (fillSlots(slots, capacity, entries, count)) {
      positionIndex.slots = slots;
      positionIndex.capacity = capacity;
      return;
    }
  }
  // The keys take the front of the same room, over whatever a build left.
  std::uint32_t* keys = static_cast<std::uint32_t*>(positionIndex.room);
  for (std::int32_t i = 0; i < count; ++i) keys[i] = nameKey(entries[i].name);
  positionIndex.keys = keys;
}

void releasePositionIndex() {
  releaseAll();
}

std::int32_t findIndexed(const PositionEntry* entries, std::int32_t count,
                         const char (&name)[kObjectNameSize]) {
  if (count <= 0) return -1;
  const Slot* slots = positionIndex.slots;
  if (slots == nullptr) {
    if (positionIndex.keys != nullptr) return findByKeys(entries, positionIndex.keys, count, name);
    return findByScan(entries, count, name);
  }
  const std::uint32_t capacity = positionIndex.capacity;
  const std::uint32_t key = nameKey(name);
  // At a load of at most one half an empty place always ends the probe.
  for (std::uint32_t at = homeOf(key, capacity);;) {
    const Slot slot = slots[at];
    if (slot.entryPlusOne == 0) return -1;
    if (slot.key == key) {
      const std::int32_t entry = static_cast<std::int32_t>(slot.entryPlusOne - 1);
      if (sameName(name, entries[entry].name)) return entry;
    }
    if (++at == capacity) at = 0;
  }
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
