// The name index that the duplicate rule and run's fallback reasons share:
// against a model over names drawn from a small pool (so most repeat), with
// empty names, names that differ in their last byte only, and 47-byte names;
// and the blocks that hold the table's entries.
#include "host/check/name_index.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <map>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace kivtest {
namespace {

TEST(NameIndex, RepeatsFirstsAndLookupsAsAModelGivesThem) {
  std::vector<std::string> pool = {"", "Red Car", "Red Cas", "red car", "A", "B"};
  for (int i = 0; i < 40; ++i) pool.push_back("Object " + std::to_string(i));
  pool.push_back(std::string(46, 'x') + "1");
  pool.push_back(std::string(46, 'x') + "2");
  std::mt19937 random(24);
  for (const std::size_t size :
       {std::size_t{0}, std::size_t{1}, std::size_t{7}, std::size_t{5000}}) {
    kivhost::CheckedEntries entries(size);
    kivhost::NameStore names;
    for (kivhost::CheckedEntry& entry : entries) {
      entry.setName(pool[random() % pool.size()].c_str(), &names);
    }
    const kivhost::NameIndex index(entries);
    std::map<std::string, std::uint32_t> first;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> repeats;
    std::vector<std::uint32_t> firsts;
    for (std::uint32_t i = 0; i < size; ++i) {
      const std::string name(entries[i].name());
      if (name.empty()) continue;
      const auto found = first.emplace(name, i);
      if (found.second) {
        firsts.push_back(i);
      } else {
        repeats.emplace_back(i, found.first->second);
      }
    }
    std::vector<std::pair<std::uint32_t, std::uint32_t>> given;
    for (const kivhost::NameIndex::Repeat& r : index.repeats())
      given.emplace_back(r.index, r.first);
    // Grouped by name, in table order within a name: sorted, the model's.
    for (std::size_t k = 1; k < given.size(); ++k) {
      if (given[k].second == given[k - 1].second) {
        EXPECT_LT(given[k - 1].first, given[k].first);
      }
    }
    std::sort(given.begin(), given.end());
    EXPECT_EQ(given, repeats) << size;
    EXPECT_EQ(index.firstEntries(), firsts) << size;
    for (const std::string& name : pool) {
      const kivhost::CheckedEntry* found = index.find(name);
      const auto expected = first.find(name);
      if (expected == first.end()) {
        EXPECT_EQ(found, nullptr) << name;
      } else {
        EXPECT_EQ(found, &entries[expected->second]) << name;
      }
    }
  }
}

// The table's blocks against a deque, through growth and shrinking across the
// ends of blocks, and a copy grown further (its last block full or not).
TEST(EntryBlocks, HoldWhatADequeHolds) {
  kivhost::EntryBlocks<std::size_t> blocks;
  std::deque<std::size_t> model;
  std::size_t next = 0;
  const auto same = [](const kivhost::EntryBlocks<std::size_t>& b,
                       const std::deque<std::size_t>& m) {
    std::vector<std::size_t> seen;
    b.forEachBlock([&seen](const std::size_t* block, std::size_t size) {
      seen.insert(seen.end(), block, block + size);
    });
    std::vector<std::size_t> iterated(b.begin(), b.end());
    return b.size() == m.size() && seen == std::vector<std::size_t>(m.begin(), m.end()) &&
           iterated == seen;
  };
  for (const std::size_t size : {std::size_t{5000}, std::size_t{4096}, std::size_t{4095},
                                 std::size_t{0}, std::size_t{8193}, std::size_t{1}}) {
    while (model.size() < size) {
      blocks.emplace_back() = next;
      model.push_back(next++);
    }
    blocks.resize(size);
    model.resize(size);
    ASSERT_TRUE(same(blocks, model)) << size;
    blocks.resize(size + 10);
    model.resize(size + 10);
    ASSERT_TRUE(same(blocks, model)) << size;
    kivhost::EntryBlocks<std::size_t> copy = blocks;
    std::deque<std::size_t> copyModel = model;
    for (int i = 0; i < 5000; ++i) {
      copy.emplace_back() = next;
      copyModel.push_back(next++);
    }
    ASSERT_TRUE(same(copy, copyModel)) << size;
    ASSERT_TRUE(same(blocks, model)) << size;
  }
}

}  // namespace
}  // namespace kivtest
