// The name index: the named entries sorted by hash and name, a lookup by
// binary search on the hash.
#include "host/check/name_index.h"

#include <algorithm>
#include <cstddef>
#include <functional>
#include <utility>

namespace kivhost {

std::uint64_t NameIndex::hashOf(std::string_view name) {
  return std::hash<std::string_view>{}(name);
}

NameIndex::NameIndex(const CheckedEntries& entries) : entries_(entries) {
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const std::string_view name = entries[i].name();
    if (!name.empty()) keys_.push_back({hashOf(name), static_cast<std::uint32_t>(i)});
  }
  // By hash, then name, then index: a radix sort of the hashes, stable over
  // the keys in index order, then each run of one hash (the entries of one
  // name, or names whose hashes collide) sorted by name and index. The same
  // order as one comparison sort, which for a million names took the most
  // of the index's time.
  std::vector<Keyed> spare(keys_.size());
  constexpr unsigned kDigitBits = 16;
  std::vector<std::size_t> starts(std::size_t{1} << kDigitBits);
  for (unsigned shift = 0; shift < 64; shift += kDigitBits) {
    std::fill(starts.begin(), starts.end(), 0);
    for (const Keyed& key : keys_)
      ++starts[static_cast<std::size_t>(key.hash >> shift) & (starts.size() - 1)];
    std::size_t at = 0;
    for (std::size_t& start : starts) at += std::exchange(start, at);
    for (const Keyed& key : keys_)
      spare[starts[static_cast<std::size_t>(key.hash >> shift) & (starts.size() - 1)]++] = key;
    keys_.swap(spare);
  }
  const auto byNameAndIndex = [this](const Keyed& a, const Keyed& b) {
    const int byName = nameAt(a).compare(nameAt(b));
    return byName != 0 ? byName < 0 : a.index < b.index;
  };
  for (std::size_t first = 0; first < keys_.size();) {
    std::size_t end = first + 1;
    while (end < keys_.size() && keys_[end].hash == keys_[first].hash) ++end;
    if (end - first > 1) {
      std::sort(keys_.begin() + static_cast<std::ptrdiff_t>(first),
                keys_.begin() + static_cast<std::ptrdiff_t>(end), byNameAndIndex);
    }
    first = end;
  }
}

const CheckedEntry* NameIndex::find(std::string_view name) const {
  const std::uint64_t hash = hashOf(name);
  auto it = std::lower_bound(keys_.begin(), keys_.end(), hash,
                             [](const Keyed& key, std::uint64_t h) { return key.hash < h; });
  for (; it != keys_.end() && it->hash == hash; ++it) {
    if (nameAt(*it) == name) return &entries_[it->index];
  }
  return nullptr;
}

std::vector<NameIndex::Repeat> NameIndex::repeats() const {
  std::vector<Repeat> found;
  for (std::size_t k = 1; k < keys_.size(); ++k) {
    const Keyed& first = keys_[k - 1];
    while (k < keys_.size() && keys_[k].hash == first.hash && nameAt(keys_[k]) == nameAt(first)) {
      found.push_back({keys_[k].index, first.index});
      ++k;
    }
  }
  return found;
}

std::vector<std::uint32_t> NameIndex::firstEntries() const {
  std::vector<std::uint32_t> first;
  for (std::size_t k = 0; k < keys_.size(); ++k) {
    if (k == 0 || keys_[k].hash != keys_[k - 1].hash || nameAt(keys_[k]) != nameAt(keys_[k - 1])) {
      first.push_back(keys_[k].index);
    }
  }
  std::sort(first.begin(), first.end());
  return first;
}

}  // namespace kivhost
