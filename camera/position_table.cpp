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
// for count entries whenever count > 0. The index (position_index.h) is built
// anew whenever the entries change: after a resize and after "posi".
struct PositionTable {
  std::int32_t count;
  PositionEntry* entries;
};

PositionTable positionTable = {0, nullptr};

// The room goes back to the heap when the module is unloaded, with the rest of
// the module's state; nothing releases it before then.
struct ReleaseAtUnload {
  ~ReleaseAtUnload() {
    std::free(positionTable.entries);
    positionTable = {0, nullptr};
  }
} releaseAtUnload;

// Gives the table room for count entries, keeping those already read that fit
// and zeroing the rest (a zeroed entry has an empty name at 0, 0, 0). A count of
// 0 or less, one above kMaxPositionCount (what a 32-bit module can address at
// best: both builds refuse the same counts, and a hostile count cannot make the
// native build reserve, and a miss then scan, tens of gigabytes), or one whose
// room cannot be had, leaves the table empty. Never throws: the module has no
// exceptions.
void resizeTable(std::int32_t count) {
  // The same count again: there is nothing to keep, cut or zero, and a file
  // that repeats a huge count costs nothing more.
  if (count > 0 && count == positionTable.count) return;
  const std::size_t wanted = count > 0 ? static_cast<std::size_t>(count) : 0;
  const std::size_t held = static_cast<std::size_t>(positionTable.count);
  // The index is rebuilt below in any case; its room goes first, so that it
  // is not held while the table moves.
  releasePositionIndex();
  void* room = nullptr;
  if (wanted > 0 && wanted <= static_cast<std::size_t>(kMaxPositionCount)) {
    // A first table comes zeroed from calloc (fresh pages cost nothing until
    // used); a resize moves the entries it keeps once, in place where it can,
    // and never holds the old and the new block side by side for long.
    room = held == 0 ? std::calloc(wanted, sizeof(PositionEntry))
                     : std::realloc(positionTable.entries, wanted * sizeof(PositionEntry));
  }
  if (room == nullptr) {
    std::free(positionTable.entries);  // a failed realloc leaves the old block
    positionTable = {0, nullptr};
    return;
  }
  PositionEntry* entries = static_cast<PositionEntry*>(room);
  if (held > 0 && wanted > held) {
    std::memset(entries + held, 0, (wanted - held) * sizeof(PositionEntry));
  }
  positionTable = {count, entries};
  buildPositionIndex(entries, count);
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
  // Whatever the reads stored or left, the index follows the names as they are now.
  if (positionTable.count > 0) buildPositionIndex(positionTable.entries, positionTable.count);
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

std::int32_t FindPosition(const char (&name)[kObjectNameSize]) {
  return findIndexed(positionTable.entries, positionTable.count, name);
}

std::int32_t FindPositionByScan(const char (&name)[kObjectNameSize]) {
  return findByScan(positionTable.entries, positionTable.count, name);
}

const PositionEntry& positionAt(std::int32_t index) {
  return positionTable.entries[index];
}

}  // namespace kiv
