// The camera's position table as the intake leaves it, mirrored on the host
// entry by entry: its count, and the entries that "posi" records wrote. It
// holds state only; what a finding says about it is the intake replay's.
#ifndef KIVCAM_HOST_CHECK_TABLE_MIRROR_H
#define KIVCAM_HOST_CHECK_TABLE_MIRROR_H

#include <cstdint>
#include <memory>
#include <utility>

#include "host/check/config_check.h"
#include "kivcam/interface.h"

namespace kivhost {

// The largest table the 32-bit module can count on. The table is one block of
// 72 bytes an entry, and its name index a block of its own, of at least 4
// bytes an entry (one key a name, when the index proper cannot be had). A
// 32-bit process has 2 GiB of addresses, which the host program, its DLLs,
// their heaps and the file being processed share and split: the largest free
// block left is some hundreds of megabytes (in the stand-in host under Wine, a
// block for 7,000,000 entries is had and one for 8,000,000 is not). Beyond 512
// MiB for the table and the least of its index, 76 bytes an entry, the module
// likely ends with an empty table.
constexpr std::int64_t kDllTableRoomBytes = std::int64_t{512} << 20;
constexpr std::int64_t kDllRoomPerEntry = kiv::kPositionEntryBytes + 4;
constexpr std::int32_t kDllTableEntries =
    static_cast<std::int32_t>(kDllTableRoomBytes / kDllRoomPerEntry);

class TableMirror {
 public:
  // The table's count: 0 while it is empty.
  std::int32_t count() const { return count_; }
  // Its count is more than the 32-bit module can count on having room for.
  bool beyondDll() const { return count_ > kDllTableEntries; }

  // "num_": the table resized to count, keeping the entries that fit and
  // zeroing new ones; a count of 0 or less, or one above what the camera's
  // table holds, leaves it empty.
  void resize(std::int32_t count);

  // Entry i of the table, for a record to write (i below count()); the
  // entries before it are held already.
  CheckedEntry& writable(std::int32_t i);

  // The entries records wrote: a prefix of the table; the others are zero.
  CheckedEntries& written() { return entries_; }
  const CheckedEntries& written() const { return entries_; }

  // The entries that hold a name, as the camera compares it.
  std::int32_t named() const;

  // Gives up the written entries.
  CheckedEntries take() { return std::move(entries_); }

  // Where the entries' names are kept, and those of records laid out beside
  // them.
  NameStore* nameStore() { return names_.get(); }
  std::shared_ptr<const NameStore> names() const { return names_; }

 private:
  std::int32_t count_ = 0;
  CheckedEntries entries_;
  std::shared_ptr<NameStore> names_ = std::make_shared<NameStore>();
};

}  // namespace kivhost

#endif  // KIVCAM_HOST_CHECK_TABLE_MIRROR_H
