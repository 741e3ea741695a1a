// The name index: the named entries sorted by hash and name, a lookup by
// binary search on the hash.
#include "host/check/name_index.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <functional>
#include <utility>

namespace kivhost {

std::uint32_t NameIndex::hashOf(std::string_view name) {
  return static_cast<std::uint32_t>(std::hash<std::string_view>{}(name));
}

void NameIndex::sortByHash(std::vector<Keyed>* keys) {
  constexpr unsigned kDigitBits = 11;
  constexpr unsigned kDigits = 3;
  constexpr std::size_t kBuckets = std::size_t{1} << kDigitBits;
  std::array<std::array<std::size_t, kBuckets>, kDigits> starts{};
  for (const Keyed& key : *keys) {
    for (unsigned digit = 0; digit < kDigits; ++digit) {
      ++starts[digit][(key.hash >> (digit * kDigitBits)) & (kBuckets - 1)];
    }
  }
  std::vector<Keyed> spare(keys->size());
  for (unsigned digit = 0; digit < kDigits; ++digit) {
    std::array<std::size_t, kBuckets>& start = starts[digit];
    std::size_t at = 0;
    for (std::size_t& bucket : start) at += std::exchange(bucket, at);
    const unsigned shift = digit * kDigitBits;
    for (const Keyed& key : *keys) spare[start[(key.hash >> shift) & (kBuckets - 1)]++] = key;
    keys->swap(spare);
  }
}

NameIndex::NameIndex(const CheckedEntries& entries) : entries_(entries) {
  // By hash, then name, then index: the keys, made in index order, sorted by
  // hash, then each run of one hash (the entries of one name, or names whose
  // hashes collide) sorted by name and index. The same order as one
  // comparison sort, which for a million names took the most of the index's
  // time.
  keys_.reserve(entries.size());
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const std::string_view name = entries[i].name();
    if (!name.empty()) keys_.push_back({hashOf(name), static_cast<std::uint32_t>(i)});
  }
  sortByHash(&keys_);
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
  const std::uint32_t hash = hashOf(name);
  auto it = std::lower_bound(keys_.begin(), keys_.end(), hash,
                             [](const Keyed& key, std::uint32_t h) { return key.hash < h; });
  for (; it != keys_.end() && it->hash == hash; ++it) {
    if (nameAt(*it) == name) return &entries_[it->index];
  }
  return nullptr;
}

std::vector<NameIndex::Repeat> NameIndex::repeats() const {
  std::vector<Repeat> found;
  for (std::size_t k = 1; k < keys_.size(); ++k) {
    // For entries 2, 5 and 7 of one name, first stays at 2 and gives (5, 2) and (7, 2). The inner
    // loop stops on the next name's leading key, and the outer ++k steps past it, making it the
    // next first.
    const Keyed& first = keys_[k - 1];
    while (k < keys_.size() && keys_[k].hash == first.hash && nameAt(keys_[k]) == nameAt(first)) {
      found.push_back({keys_[k].index, first.index});
      ++k;
    }
  }
  return found;
}

std::vector<std::uint32_t> NameIndex::firstEntries() const {
  // Each name's first entry marked at its place in the table, then read off
  // in table order: no sort of the indices.
  std::vector<bool> isFirst(entries_.size());
  std::size_t count = 0;
  for (std::size_t k = 0; k < keys_.size(); ++k) {
    if (k == 0 || keys_[k].hash != keys_[k - 1].hash || nameAt(keys_[k]) != nameAt(keys_[k - 1])) {
      isFirst[keys_[k].index] = true;
      ++count;
    }
  }
  std::vector<std::uint32_t> first;
  first.reserve(count);
  for (std::size_t i = 0; i < isFirst.size(); ++i) {
    if (isFirst[i]) first.push_back(static_cast<std::uint32_t>(i));
  }
  return first;
}

}  // namespace kivhost
