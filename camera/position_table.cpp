// The table of named camera positions, filled from the configuration file's
// "num_" and "posi" keyword entries while the host processes it.
#include "camera/position_table.h"

#include <cstdlib>
#include <cstring>

#include "camera/position_index.h"
#include "plugin/camera_callbacks.h"
#include "plugin/host_services.h"

namespace kiv {
namespace {

// The position table: owned by the module from load to unload. entries has room
// for count entries whenever count > 0.
struct PositionTable {
  std::int32_t count;
  PositionEntry* entries;
};

PositionTable positionTable = {0, nullptr};

// The room behind the table and what is known of what it holds, so that a
// resize zeroes only what may hold something, and its index (built in room
// reserved beside the table's, position_index.h) is built only when the table
// is settled. In entries, always written <= zeroed <= room, count <= zeroed:
//   [0, written)       entries a "posi" may have written since they were zeroed
//   [written, zeroed)  zero
//   [zeroed, room)     never zeroed, as realloc gave it
// During the intake the room only grows, by half at least, so that a file
// that alternates counts, or raises one a step at a time, moves and zeroes
// the table a bounded number of times; once the configuration has been read
// it is fitted to the count.
struct TableRoom {
  std::int32_t room;
  std::int32_t written;
  std::int32_t zeroed;
  bool indexStale;  // the entries changed since the index was built
};

TableRoom tableRoom = {0, 0, 0, false};

#ifdef KIVCAM_COUNT_INTAKE_WORK
IntakeWork intakeWorkDone = {0, 0, 0};
#define KIV_COUNT_WORK(field, amount) (intakeWorkDone.field += (amount))
#else
#define KIV_COUNT_WORK(field, amount) static_cast<void>(0)
#endif

[[gnu::cold]] void releaseTable() {
  releasePositionIndex();
  std::free(positionTable.entries);
  positionTable = {0, nullptr};
  tableRoom = {0, 0, 0, false};
}

// The room goes back to the heap when the module is unloaded, with the rest of
// the module's state; nothing releases it before then.
struct ReleaseAtUnload {
  ~ReleaseAtUnload() { releaseTable(); }
} releaseAtUnload;

void zeroEntries(std::int32_t from, std::int32_t to) {
  std::memset(positionTable.entries + from, 0,
              static_cast<std::size_t>(to - from) * sizeof(PositionEntry));
  KIV_COUNT_WORK(entriesZeroed, static_cast<std::uint64_t>(to - from));
}

// Gives the table's room space for at least wanted entries, or false with the
// room as it was (the caller then releases it). The index's room follows the
// table's; it is released first, so that it is not held while the table moves.
//
// This, releaseTable and SettlePositionTable run a bounded few times an intake
// and are marked cold, which compiles them for size: the DLL's budget is tight.
[[gnu::cold]] bool growRoom(std::int32_t wanted) {
  TableRoom& r = tableRoom;
  std::int32_t room = r.room + r.room / 2;  // room <= kMaxPositionCount: no overflow
  if (room > kMaxPositionCount) room = kMaxPositionCount;
  if (room < wanted) room = wanted;
  releasePositionIndex();
  // A fresh block from calloc, into which the entries in use are copied: its
  // pages cost nothing until used (a large count that no "posi" fills costs
  // next to nothing), and what an earlier resize cut is left behind. Where
  // the half more cannot be had, what is wanted may still be.
  void* block = std::calloc(static_cast<std::size_t>(room), sizeof(PositionEntry));
  if (block == nullptr && room > wanted) {
    room = wanted;
    block = std::calloc(static_cast<std::size_t>(room), sizeof(PositionEntry));
  }
  const std::int32_t count = positionTable.count;
  if (block != nullptr) {
    if (count > 0) {
      std::memcpy(block, positionTable.entries,
                  static_cast<std::size_t>(count) * sizeof(PositionEntry));
    }
    std::free(positionTable.entries);
    if (r.written > count) r.written = count;
    r.zeroed = room;
  } else {
    // Where no second block fits beside the first (a 32-bit address space
    // near its end), the first may still grow in place; its new room is
    // zeroed as it comes into use.
    if (r.room == 0) return false;
    room = wanted;
    block =
        std::realloc(positionTable.entries, static_cast<std::size_t>(room) * sizeof(PositionEntry));
    if (block == nullptr) return false;
  }
  positionTable.entries = static_cast<PositionEntry*>(block);
  r.room = room;
  reservePositionIndex(room);
  return true;
}

// Gives the table count entries, keeping those already read that fit; the
// rest are zeroed (a zeroed entry has an empty name at 0, 0, 0). A count of 0
// or less, one above kMaxPositionCount (what a 32-bit module can address at
// best: both builds refuse the same counts, and a hostile count cannot make the
// native build reserve, and a miss then scan, tens of gigabytes), or one whose
// room cannot be had, leaves the table empty. Never throws: the module has no
// exceptions.
void resizeTable(std::int32_t count) {
  // The same count again: there is nothing to keep, cut or zero, and a file
  // that repeats a huge count costs nothing more.
  if (count > 0 && count == positionTable.count) return;
  const std::int32_t wanted = count > 0 && count <= kMaxPositionCount ? count : 0;
  if (wanted > tableRoom.room && !growRoom(wanted)) {
    releaseTable();  // a failed growth leaves the old block, freed here
    return;
  }
  const std::int32_t held = positionTable.count;
  if (wanted > held) {
    // Entries cut by an earlier resize may hold what a "posi" wrote there;
    // room beyond them is zero up to zeroed, and unknown after it.
    TableRoom& r = tableRoom;
    if (held < r.written) {
      zeroEntries(held, wanted < r.written ? wanted : r.written);
      if (wanted >= r.written) r.written = held;
    }
    if (wanted > r.zeroed) {
      zeroEntries(r.zeroed, wanted);
      r.zeroed = wanted;
    }
  }
  positionTable.count = wanted;
  tableRoom.indexStale = true;
}

void readCount(ReaderHandle reader) {
  // A read the host does not fill leaves the count as it was.
  std::int32_t count = positionTable.count;
  HostReadInteger(&count, reader);
  resizeTable(count);
}

void readPositions(ReaderHandle reader) {
  for (std::int32_t i = 0; i < positionTable.count; ++i) {
    PositionEntry& entry = positionTable.entries[i];
    HostReadText(entry.name, static_cast<std::int32_t>(kObjectNameSize), reader);
    HostReadReal(&entry.x, reader);
    HostReadReal(&entry.y, reader);
    HostReadReal(&entry.z, reader);
  }
  // Whatever the reads stored or left, the index follows the names as they
  // are now, once it is next wanted.
  if (positionTable.count > tableRoom.written) tableRoom.written = positionTable.count;
  if (positionTable.count > 0) tableRoom.indexStale = true;
}

// Builds the index over the table as it is now, in the room reserved for it:
// no allocation, so that the first frame after a late keyword may do it.
void buildIndex() {
  buildPositionIndex(positionTable.entries, positionTable.count);
  tableRoom.indexStale = false;
  KIV_COUNT_WORK(indexBuilds, 1u);
  KIV_COUNT_WORK(entriesIndexed, static_cast<std::uint64_t>(positionTable.count));
}

}  // namespace

std::int32_t KIV_CDECL CamReadKeyword(std::int32_t /*ignored*/, ReaderHandle reader,
                                      FourCC keyword) {
  switch (keyword) {
    case kKeywordCount:
      readCount(reader);
      return 1;
    case kKeywordPositions:
      readPositions(reader);
      return 1;
    default:
      return 0;
  }
}

[[gnu::cold]] void SettlePositionTable() {
  // The room is fitted to the count: what a file's largest count took and its
  // last one does not need goes back to the heap. Should the shrink fail, the
  // block stays as it was.
  const std::int32_t count = positionTable.count;
  if (tableRoom.room > count) {
    releasePositionIndex();
    if (count == 0) {
      releaseTable();
      return;
    }
    void* block = std::realloc(positionTable.entries,
                               static_cast<std::size_t>(count) * sizeof(PositionEntry));
    if (block != nullptr) {
      positionTable.entries = static_cast<PositionEntry*>(block);
      TableRoom& r = tableRoom;
      r.room = count;
      if (r.written > count) r.written = count;
      if (r.zeroed > count) r.zeroed = count;
    }
    reservePositionIndex(tableRoom.room);
    tableRoom.indexStale = true;
  }
  if (tableRoom.indexStale) buildIndex();
}

std::int32_t FindPosition(const char (&name)[kObjectNameSize]) {
  if (tableRoom.indexStale) buildIndex();
  return findIndexed(positionTable.entries, positionTable.count, name);
}

std::int32_t FindPosition(const char (&name)[kObjectNameSize], std::uint64_t hash) {
  if (tableRoom.indexStale) buildIndex();
  return findIndexed(positionTable.entries, positionTable.count, name, hash);
}

std::int32_t FindPositionByScan(const char (&name)[kObjectNameSize]) {
  return findByScan(positionTable.entries, positionTable.count, name);
}

const PositionEntry& positionAt(std::int32_t index) {
  return positionTable.entries[index];
}

#ifdef KIVCAM_COUNT_INTAKE_WORK
IntakeWork intakeWork() {
  return intakeWorkDone;
}
#endif

}  // namespace kiv
