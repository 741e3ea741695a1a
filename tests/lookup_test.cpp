// The lookup by object name over a table of a few hundred entries, driven
// through the module's exports: every name of the table is looked up and the
// position it gets is checked, beside names that must not be found. The
// module is the one built with its name hash's seed fixed (camera/name_key.h),
// the seed this program's own hash has, so that the names found here with
// equal keys have equal keys in the module too.
#include <cmath>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "camera/name_key.h"
#include "test_support.h"

namespace kivtest {
namespace {

constexpr std::size_t kNameBytes = kiv::kObjectNameSize - 1;  // what the reader keeps

std::string cut(const std::string& name) {
  return name.substr(0, kNameBytes);
}

// The key of name as the module computes it: over a whole name buffer, zeroed
// behind the name.
std::uint32_t keyOf(const std::string& name) {
  char buffer[kiv::kObjectNameSize] = {};
  name.copy(buffer, kNameBytes);  // at most 47 bytes: the 48th stays the NUL
  return kiv::nameKey(buffer);
}

// Pairs of different names with equal keys, found among "n0", "n1", ... in that
// order; each pair is (the earlier name, the later one).
std::vector<std::pair<std::string, std::string>> collidingNames(std::size_t pairs) {
  std::vector<std::pair<std::string, std::string>> found;
  std::unordered_map<std::uint32_t, std::string> seen;
  for (int n = 0; n < 1000000 && found.size() < pairs; ++n) {
    const std::string name = "n" + std::to_string(n);
    const auto inserted = seen.emplace(keyOf(name), name);
    if (!inserted.second) found.emplace_back(inserted.first->second, name);
  }
  return found;
}

// The table: its entries in file order (entry i at x = i + 1, so that the
// position an object gets names the entry), and the names to look up.
struct LookupFixture {
  std::vector<kivhost::NamedPosition> entries;
  std::vector<std::string> misses;  // none of these may be found
  std::string collidingMiss;        // a miss whose key equals an entry's key
};

LookupFixture makeFixture() {
  constexpr std::size_t kEntries = 300;  // nine blocks of 32 and a shorter tail
  const std::string prefix40 = "a camera position whose name is long:012";
  std::vector<std::string> names(kEntries);
  for (std::size_t i = 0; i < kEntries; ++i) {
    if (i % 2 == 0) {
      // Short names that differ in their first bytes.
      names[i] = std::string(1, static_cast<char>('A' + (i / 2) % 26));
      names[i] += std::to_string(i);
    } else {
      // 47-byte names sharing 40 bytes; neighbours differ in the last one or two.
      std::string digits = std::to_string(i);
      names[i] = prefix40;
      names[i] += std::string(7 - digits.size(), '0');
      names[i] += digits;
    }
  }
  // The same name on each side of a block boundary: the first entry wins.
  names[31] = names[32] = "twice at 31 and 32";
  names[95] = names[96] = "twice at 95 and 96";
  // Different names with equal keys: both found, each at its own entry; and a
  // name whose key is that of an entry but which is not in the table.
  const auto pairs = collidingNames(2);
  EXPECT_EQ(pairs.size(), 2u) << "no two names n0 ... n999999 have equal keys";
  LookupFixture fixture;
  if (pairs.size() == 2) {
    names[100] = pairs[0].first;
    names[103] = pairs[0].second;
    names[150] = pairs[1].first;
    fixture.collidingMiss = pairs[1].second;
  }
  // Names longer than 47 bytes are cut: one stays unique, one becomes a
  // duplicate of entry 5 (which wins).
  names[200] = "a name far longer than the forty-seven bytes that the table keeps";
  names[201] = names[5] + "and more";
  names[250] = "";  // an empty name is a name like any other
  for (std::size_t i = 0; i < kEntries; ++i) {
    fixture.entries.push_back({names[i], static_cast<double>(i + 1), 0.5, -0.5});
  }

  const auto withByte = [](std::string name, std::size_t at, char byte) {
    name[at] = byte;
    return name;
  };
  fixture.misses = {
      withByte(names[0], 0, '@'),                 // one byte off, first byte
      withByte(names[1], 0, 'A'),                 // one byte off, first byte of a long name
      withByte(names[1], 39, 'x'),                // one byte off, in the shared prefix
      withByte(names[101], kNameBytes - 1, '0'),  // one byte off, last byte (entry 100 is short)
      names[1].substr(0, kNameBytes - 1),         // a prefix
      "twice at 31 and 3",                        // a prefix
      "twice at 31 and 32 ",                      // a longer name
      names[4] + " ",                             // a longer name
      "Twice at 31 and 32",                       // case
      withByte(names[0], 0, 'a'),                 // case
      "A1",                                       // no such number
      cut(names[200]).substr(0, kNameBytes - 1),
      fixture.collidingMiss,
  };
  return fixture;
}

class Lookup : public ModuleTest {
 protected:
  void SetUp() override {
    std::string problem;
    ASSERT_TRUE(hosted_.load(KIVCAM_FIXED_SEED_MODULE, &problem)) << problem;
  }
  // The x of the entry the module placed name at, or NaN for the fallback.
  double placedX(const std::string& name) {
    if (!placed(name)) return std::nan("");
    return host().callsTo(kiv::kSlotAdjust).at(0).reals[0];
  }
};

TEST_F(Lookup, EveryNameOfALargeTableFindsItsFirstEntry) {
  const LookupFixture fixture = makeFixture();
  ASSERT_FALSE(HasFailure());
  ASSERT_EQ(init(kivhost::configText(fixture.entries)), 1);

  // What the table means: the first entry of each name (cut at 47 bytes) wins.
  std::unordered_map<std::string, int> first;
  for (std::size_t i = 0; i < fixture.entries.size(); ++i) {
    first.emplace(cut(fixture.entries[i].name), static_cast<int>(i));
  }
  EXPECT_EQ(first.at("twice at 31 and 32"), 31);
  EXPECT_EQ(first.at("twice at 95 and 96"), 95);
  EXPECT_EQ(first.at(cut(fixture.entries[201].name)), 5);
  EXPECT_EQ(keyOf(fixture.entries[100].name), keyOf(fixture.entries[103].name));
  EXPECT_EQ(keyOf(fixture.collidingMiss), keyOf(fixture.entries[150].name));

  for (std::size_t i = 0; i < fixture.entries.size(); ++i) {
    const std::string name = cut(fixture.entries[i].name);
    EXPECT_EQ(placedX(name), static_cast<double>(first.at(name) + 1))
        << "entry " << i << ": '" << name << "'";
  }
  // The object's own name cut by the host finds the entry cut by the reader.
  EXPECT_EQ(placedX(fixture.entries[200].name), 201.0);
  for (const std::string& miss : fixture.misses) {
    ASSERT_EQ(first.count(miss), 0u) << "'" << miss << "' is in the table";
    EXPECT_TRUE(std::isnan(placedX(miss))) << "'" << miss << "' should take the fallback";
  }
}

}  // namespace
}  // namespace kivtest
