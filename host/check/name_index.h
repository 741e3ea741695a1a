// The names of a table as the camera's lookup sees them: the first entry of
// each name wins, a later one of the same name is never used. One index for
// check (which reports the later ones) and run (which looks names up to say
// why an object fell back).
#ifndef KIVCAM_HOST_CHECK_NAME_INDEX_H
#define KIVCAM_HOST_CHECK_NAME_INDEX_H

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "host/check/config_check.h"

namespace kivhost {

class NameIndex {
 public:
  // Indexes the entries that hold a name; entries must outlive the index and
  // keep their names. Costs 8 bytes an entry (and as much again while it is
  // made), where a map of the names would hold a node and a copy of each.
  explicit NameIndex(const CheckedEntries& entries);

  // The first entry of that name, or nullptr.
  const CheckedEntry* find(std::string_view name) const;

  // An entry whose name an earlier entry has, and that earlier one.
  struct Repeat {
    std::uint32_t index;
    std::uint32_t first;
  };
  // Every entry whose name is an earlier one's, grouped by name.
  std::vector<Repeat> repeats() const;

  // The entries indexed: those that hold a name.
  std::size_t indexed() const { return keys_.size(); }

  // The indices of the first entry of each name, in table order.
  std::vector<std::uint32_t> firstEntries() const;

  static std::uint32_t hashOf(std::string_view name);

  // An entry by a hash of something of it.
  struct Keyed {
    std::uint32_t hash;
    std::uint32_t index;
  };
  // Sorts keys by hash, keeping the order of keys of one hash: a radix sort
  // in three digits of 11 bits (few enough buckets that each pass writes to
  // places the caches hold), at a fraction of a comparison sort's cost for a
  // million keys. Takes as much room again while it sorts.
  static void sortByHash(std::vector<Keyed>* keys);

 private:
  std::string_view nameAt(const Keyed& key) const { return entries_[key.index].name(); }

  const CheckedEntries& entries_;
  // The named entries by a hash of their name, then (for equal hashes) by the
  // name, then in table order: equal names side by side with their first
  // entry leading, and names compared only where hashes agree.
  std::vector<Keyed> keys_;
};

}  // namespace kivhost

#endif  // KIVCAM_HOST_CHECK_NAME_INDEX_H
