// The table of named camera positions, filled from the configuration file's
// "num_" and "posi" keyword entries while the host processes it.
#include "camera/position_table.h"

#include <cstdlib>
#include <cstring>

#include "camera/name_key.h"
#include "plugin/camera_callbacks.h"
#include "plugin/host_services.h"

namespace kiv {
namespace {

// The position table: owned by the module from load to unload. entries has room
// for count entries whenever count > 0, and nameKeys (in the same block, behind
// the entries) holds nameKey(entries[i].name) at i, so that a lookup passes an
// entry with one 32-bit compare.
struct PositionTable {
  std::int32_t count;
  PositionEntry* entries;
  std::uint32_t* nameKeys;
};

PositionTable positionTable = {0, nullptr, nullptr};

// The room goes back to the heap when the module is unloaded, with the rest of
// the module's state; nothing releases it before then.
struct ReleaseAtUnload {
  ~ReleaseAtUnload() {
    std::free(positionTable.entries);
    positionTable = {0, nullptr, nullptr};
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
  const std::size_t wanted = count > 0 ? static_cast<std::size_t>(count) : 0;
  constexpr std::size_t kRoomPerEntry = sizeof(PositionEntry) + sizeof(std::uint32_t);
  void* room = nullptr;
  if (wanted > 0 && wanted <= static_cast<std::size_t>(kMaxPositionCount)) {
    room = std::calloc(wanted, kRoomPerEntry);
  }
  if (room == nullptr) {
    std::free(positionTable.entries);
    positionTable = {0, nullptr, nullptr};
    return;
  }
  PositionEntry* entries = static_cast<PositionEntry*>(room);
  std::uint32_t* nameKeys = reinterpret_cast<std::uint32_t*>(entries + wanted);
  if (positionTable.count > 0) {
    const std::size_t kept = wanted < static_cast<std::size_t>(positionTable.count)
                                 ? wanted
                                 : static_cast<std::size_t>(positionTable.count);
    std::memcpy(entries, positionTable.entries, kept * sizeof(PositionEntry));
    std::memcpy(nameKeys, positionTable.nameKeys, kept * sizeof(std::uint32_t));
  }
  std::free(positionTable.entries);
  positionTable = {count, entries, nameKeys};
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
    // Whatever the reads stored or left, the key follows the name as it is now.
    positionTable.nameKeys[i] = nameKey(entry.name);
  }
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

std::int32_t FindPosition(const char* name) {
  const std::int32_t count = positionTable.count;
  if (count <= 0) return -1;
  const PositionEntry* entries = positionTable.entries;
  const std::uint32_t* nameKeys = positionTable.nameKeys;
  const std::uint32_t key = nameKey(name);
  // Linear, in file order, so the first entry of that name wins. The keys are
  // tested a block at a time (the compiler turns the inner loop into vector
  // compares); only within a block that holds the key are entries compared one
  // by one, and only an entry whose key matches byte by byte.
  constexpr std::int32_t kBlock = 32;
  std::int32_t i = 0;
  for (; count - i >= kBlock; i += kBlock) {
    std::uint32_t found = 0;
    for (std::int32_t j = 0; j < kBlock; ++j) found |= nameKeys[i + j] == key ? 1u : 0u;
    if (found == 0) continue;
    for (std::int32_t at = i; at < i + kBlock; ++at) {
      if (nameKeys[at] == key && std::strncmp(name, entries[at].name, kObjectNameSize) == 0) {
        return at;
      }
    }
  }
  for (; i < count; ++i) {
    if (nameKeys[i] == key && std::strncmp(name, entries[i].name, kObjectNameSize) == 0) return i;
  }
  return -1;
}

const PositionEntry& positionAt(std::int32_t index) {
  return positionTable.entries[index];
}

}  // namespace kiv
