// The table's index answers exactly what the file-order scan answers. The
// camera's table sources are linked into this program (not loaded as the
// module), so that both lookups can be asked for the same names; the entries
// arrive through reader services of the test's own, which store each name's 48
// bytes as given: unterminated, or with anything behind the NUL.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include "camera/name_key.h"
#include "camera/position_table.h"
#include "plugin/camera_callbacks.h"
#include "plugin/host_services.h"
#include "tests/fixtures/colliding_names.h"

namespace kivtest {
namespace {

using Name = std::array<char, kiv::kObjectNameSize>;

// text, its NUL, then fill up to 48 bytes: what a host may leave behind a name.
Name terminated(const std::string& text, char fill = '\0') {
  Name name;
  name.fill(fill);
  std::memcpy(name.data(), text.data(), text.size());
  name[text.size()] = '\0';
  return name;
}

// 48 bytes without a NUL.
Name unterminated(const std::string& text48) {
  Name name;
  std::memcpy(name.data(), text48.data(), name.size());
  return name;
}

// What the reader services hand out. While fail is set every read answers 0
// and stores nothing.
struct Feed {
  std::int32_t count = 0;
  std::vector<Name> names;
  std::size_t next = 0;
  double real = 1.0;  // the next real handed out, then one more
  bool fail = false;
} feed;

std::int32_t KIV_CDECL readCount(std::int32_t* destination, kiv::ReaderHandle) {
  if (feed.fail) return 0;
  *destination = feed.count;
  return 1;
}
std::int32_t KIV_CDECL readReal(double* destination, kiv::ReaderHandle) {
  if (feed.fail) return 0;
  *destination = feed.real;
  feed.real += 1.0;
  return 1;
}
std::int32_t KIV_CDECL readName(char* destination, std::int32_t length, kiv::ReaderHandle) {
  if (feed.fail || length != static_cast<std::int32_t>(kiv::kObjectNameSize) ||
      feed.next >= feed.names.size())
    return 0;
  std::memcpy(destination, feed.names[feed.next++].data(), kiv::kObjectNameSize);
  return 1;
}

class LookupIndex : public ::testing::Test {
 protected:
  void SetUp() override {
    services_.fill(nullptr);
    services_[kiv::kSlotReadInteger] = reinterpret_cast<kiv::GenericFunction>(&readCount);
    services_[kiv::kSlotReadReal] = reinterpret_cast<kiv::GenericFunction>(&readReal);
    services_[kiv::kSlotReadText] = reinterpret_cast<kiv::GenericFunction>(&readName);
    kiv::storeHostServices(services_.data(), 7);
    feed = Feed();
    release();
  }
  void TearDown() override {
    release();
    kiv::storeHostServices(nullptr, 0);
  }

  // An empty table settled gives all its room back: the next case starts as
  // after module load.
  void release() {
    resize(0);
    kiv::SettlePositionTable();
  }

  // "num_" with count: the table keeps the entries that fit, new ones are zero.
  void resize(std::int32_t count) {
    feed.count = count;
    kiv::CamReadKeyword(0, 1, kiv::kKeywordCount);
    table_.resize(count > 0 ? static_cast<std::size_t>(count) : 0, Name{});
  }
  // "num_" and "posi" with these names.
  void fill(const std::vector<Name>& names) {
    resize(static_cast<std::int32_t>(names.size()));
    feed.names = names;
    feed.next = 0;
    kiv::CamReadKeyword(0, 1, kiv::kKeywordPositions);
    table_ = names;
  }

  // The model: the first entry whose name strncmp over 48 bytes finds equal.
  std::int32_t expected(const Name& probe) const {
    for (std::size_t i = 0; i < table_.size(); ++i) {
      if (std::strncmp(probe.data(), table_[i].data(), kiv::kObjectNameSize) == 0)
        return static_cast<std::int32_t>(i);
    }
    return -1;
  }

  // Asks the index and the scan for every probe, and the index as the frame
  // asks it, with the hash of the host's name as the frame reads it (which
  // must be the name's; in the 64-bit build with the copy made on the way);
  // lists the disagreements.
  void expectAgreement(const std::vector<Name>& probes) {
    std::string faults;
    int hits = 0;
    for (const Name& probe : probes) {
      const char(&name)[kiv::kObjectNameSize] =
          *reinterpret_cast<const char(*)[kiv::kObjectNameSize]>(probe.data());
      const std::int32_t want = expected(probe);
      const std::int32_t indexed = kiv::FindPosition(name);
      const std::int32_t scanned = kiv::FindPositionByScan(name);
#if KIVCAM_COPY_FRESH_NAME
      alignas(8) char copy[kiv::kObjectNameSize];
      const std::uint64_t hash = kiv::hashFreshName(probe.data(), copy);
      // -2: the copy's hash is not the name's.
      const std::int32_t copied =
          hash == kiv::nameHash(probe.data()) ? kiv::FindPosition(copy, hash) : -2;
#else
      const std::uint64_t hash = kiv::hashFreshName(probe.data());
      const std::int32_t copied =
          hash == kiv::nameHash(probe.data()) ? kiv::FindPosition(name, hash) : -2;
#endif
      if (want >= 0) ++hits;
      if ((indexed != want || scanned != want || copied != want) && faults.size() < 2000) {
        faults += "'" + std::string(probe.data(), strnlen(probe.data(), probe.size())) +
                  "': expected " + std::to_string(want) + ", index " + std::to_string(indexed) +
                  ", scan " + std::to_string(scanned) + ", copied " + std::to_string(copied) + "\n";
      }
    }
    EXPECT_EQ(faults, "");
    EXPECT_GT(hits, 0) << "the probes must find something";
  }

  std::array<kiv::GenericFunction, kiv::kHostServiceCount> services_;
  std::vector<Name> table_;  // the names as the module holds them
};

// Two different names with equal keys, found by search (32-bit keys collide
// among a few hundred thousand names). skip: a name to leave out.
std::array<std::string, 2> equalKeyPair(const std::string& skip = "") {
  std::unordered_map<std::uint32_t, std::string> seen;
  for (int i = 0;; ++i) {
    const std::string text = "pair " + std::to_string(i);
    if (text == skip) continue;
    const std::uint32_t key = kiv::nameKey(terminated(text).data());
    const auto found = seen.emplace(key, text);
    if (!found.second && found.first->second != skip) return {found.first->second, text};
  }
}

// Names with the table's every awkward shape, and probes that hit and miss.
struct Fixture {
  std::vector<Name> entries;
  std::vector<Name> probes;
};

Fixture awkwardTable() {
  Fixture f;
  const std::string prefix = "Scene/Vehicles/Trucks/Heavy/Articulated/";  // 40 bytes
  for (int i = 0; i < 1000; ++i) {
    f.entries.push_back(terminated("n" + std::to_string(i), 'x'));
    std::string suffix = std::to_string(1000000 + i * 7919);  // 7 bytes
    f.entries.push_back(terminated(prefix + suffix, static_cast<char>(i)));
  }
  for (int i = 0; i < 200; ++i) {
    // Bytes that the zero-byte test must not take for a NUL.
    f.entries.push_back(terminated(
        std::string(static_cast<std::size_t>(1 + i % 40), static_cast<char>(0x80 + i % 128)) +
        static_cast<char>(0xFF)));
  }
  // Empty names, one with the host's garbage behind its NUL.
  f.entries.insert(f.entries.begin() + 3, terminated("", 'g'));
  f.entries.insert(f.entries.begin() + 900, terminated(""));
  // Names of 48 bytes without a NUL, and the 47-byte name that is their prefix.
  const std::string u47(47, 'u');
  f.entries.push_back(unterminated(u47 + "a"));
  f.entries.push_back(terminated(u47, 'b'));
  f.entries.push_back(unterminated(u47 + "b"));
  // Duplicates later in the file: the first stays the one found.
  for (int i : {5, 999, 0}) f.entries.push_back(terminated("n" + std::to_string(i), 'y'));
  f.entries.push_back(unterminated(u47 + "a"));
  f.entries.push_back(terminated(prefix + std::to_string(1000000 + 17 * 7919)));
  // Two names with equal keys, both in the table; and one of another pair
  // whose partner is only asked for.
  const std::array<std::string, 2> pair = equalKeyPair();
  f.entries.insert(f.entries.begin() + 10, terminated(pair[0], 'p'));
  f.entries.push_back(terminated(pair[1]));
  const std::array<std::string, 2> other = equalKeyPair(pair[0]);
  f.entries.push_back(terminated(other[1]));
  f.probes.push_back(terminated(other[0]));

  std::mt19937 random(12);
  for (const Name& entry : f.entries) {
    const std::size_t size = strnlen(entry.data(), entry.size());
    const std::string text(entry.data(), size);
    if (size == entry.size()) {
      f.probes.push_back(entry);
      continue;
    }
    // The same name with other bytes behind its NUL, one byte short, one byte
    // more, and with its first byte's case turned.
    f.probes.push_back(terminated(text, static_cast<char>(random())));
    if (size > 0) f.probes.push_back(terminated(text.substr(0, size - 1)));
    if (size < 47) f.probes.push_back(terminated(text + "s", 'q'));
    if (size > 0)
      f.probes.push_back(
          terminated(std::string(1, static_cast<char>(text[0] ^ 0x20)) + text.substr(1)));
  }
  f.probes.push_back(unterminated(std::string(48, 'u')));
  f.probes.push_back(unterminated(u47 + "c"));
  return f;
}

// The hash a word at a time and in 32-bit halves (which the 32-bit build
// uses) are one function, whatever the bytes: the NUL at every place or
// nowhere, and beside it bytes that make a half's zero test borrow (0x01),
// set its high bits (0x80, 0xFF), or anything.
TEST(NameHash, HalvesAgreeWithWords) {
  std::mt19937 random(7);
  const unsigned char awkward[] = {0x00, 0x01, 0x80, 0xFF, 0x7F, 0x81, 'a'};
  int differ = 0;
  for (int round = 0; round < 4000; ++round) {
    Name name;
    for (char& c : name) {
      c = static_cast<char>(round % 2 == 0 ? awkward[random() % sizeof awkward] : random());
      if (c == '\0' && random() % 4 != 0) c = '\x01';
    }
    const std::size_t end = random() % (kiv::kObjectNameSize + 1);  // 48: no NUL placed
    if (end < kiv::kObjectNameSize) name[end] = '\0';
    if (kiv::name_key_detail::nameHashOfWords(name.data()) !=
        kiv::name_key_detail::nameHashOfHalves(name.data())) {
      ++differ;
    }
  }
  EXPECT_EQ(differ, 0);
}

TEST_F(LookupIndex, AgreesWithTheScanOnAwkwardNames) {
  const Fixture f = awkwardTable();
  ASSERT_GT(f.entries.size(), 2000u);
  fill(f.entries);
  expectAgreement(f.probes);
  // A larger count keeps the entries and adds empty names behind them; a
  // smaller one cuts the table. The index follows each resize.
  resize(static_cast<std::int32_t>(f.entries.size()) + 300);
  expectAgreement(f.probes);
  resize(1000);
  expectAgreement(f.probes);
}

// Names of the camera's every rule beside a crowd of names built for the
// actual hash (the table's copy here has its seed fixed): the first entry of
// a repeated name wins, names differ byte for byte up to 48 bytes and not
// after, whether a name sits in the index's places or among those it keeps
// apart (behind a crowd whose places are all taken).
Fixture crowdedTable(const std::vector<std::string>& crowd, std::size_t others) {
  Fixture f;
  for (const std::string& name : crowd) f.entries.push_back(terminated(name, 'k'));
  const std::string prefix = "Scene/Vehicles/Trucks/Heavy/Articulated/";  // 40 bytes
  const std::string u47(47, 'u');
  for (std::size_t i = 0; f.entries.size() < crowd.size() + others; ++i) {
    f.entries.push_back(terminated(prefix + std::to_string(1000000 + i), static_cast<char>(i)));
    f.entries.push_back(unterminated(u47 + static_cast<char>('A' + i % 26)));
    f.entries.push_back(terminated(u47.substr(0, 40) + std::to_string(1000000 + i)));
    f.entries.push_back(terminated("o" + std::to_string(i), 'x'));
  }
  f.entries.push_back(terminated(""));
  // Later copies of earlier names: of the crowd, of a long name, of one that
  // differs from another only in its 48th byte, and of the empty name.
  for (std::size_t i : {std::size_t{0}, crowd.size() / 2, crowd.size() - 1, crowd.size() + 1,
                        crowd.size() + 5, f.entries.size() - 1}) {
    f.entries.push_back(f.entries[i]);
  }
  f.probes = f.entries;
  f.probes.push_back(unterminated(u47 + "#"));  // differs in its 48th byte only
  f.probes.push_back(terminated(u47));          // a prefix of the 48-byte names
  f.probes.push_back(terminated(prefix + "1000000", '!'));
  f.probes.push_back(terminated(prefix + "100000"));
  f.probes.push_back(terminated("missing"));
  return f;
}

// The names of a crowd kept apart in an index of capacity places: whose
// first kProbeLimit (8) places from their home are all taken by the crowd's
// run of homes from 0 to runLength - 1.
std::size_t keptApart(const std::vector<Name>& names, std::uint32_t capacity,
                      std::uint32_t runLength) {
  std::size_t apart = 0;
  for (const Name& name : names) {
    const std::uint64_t home =
        (static_cast<std::uint64_t>(kiv::nameKey(name.data())) * capacity) >> 32;
    if (home + 8 <= runLength) ++apart;
  }
  return apart;
}

// A crowd whose names all have one key: the first 8 take the places from its
// home on, the rest are kept apart, ordered, and found by binary search;
// names of that key that are not in the table are not found.
TEST_F(LookupIndex, AgreesWhenAllNamesShareOneKey) {
  ASSERT_EQ(std::memcmp(&kiv::nameSeed, &kiv::kFixedNameSeed, sizeof kiv::nameSeed), 0);
  constexpr std::uint32_t kKey = 0x9E3779B9u;
  // Three parts whose hashes' low halves lie far apart, so that the names kept
  // apart fill several of the list's ranges, one of them most of its length.
  std::vector<std::string> crowd;
  std::uint32_t low = 0;
  for (const std::uint32_t first : {0xF0000000u, 0x80000000u, 0u}) {
    low = first;
    for (std::string& name : kivfixtures::namesWithKey(kKey, 1000, &low))
      crowd.push_back(std::move(name));
  }
  Fixture f = crowdedTable(crowd, 400);
  for (const std::string& name : kivfixtures::namesWithKey(kKey, 50, &low))
    f.probes.push_back(terminated(name));
  std::size_t sharing = 0;
  for (const Name& probe : f.probes) sharing += kiv::nameKey(probe.data()) == kKey ? 1 : 0;
  EXPECT_GE(sharing, 3050u) << "the crowd's names share one key";
  fill(f.entries);
  expectAgreement(f.probes);
}

// A crowd whose keys lie on consecutive homes in table order: a miss that
// starts in the run looks in 8 places, not along the whole run; the other
// names whose home is in the run are kept apart, among them long names that
// differ only in their last bytes.
TEST_F(LookupIndex, AgreesWhenKeysLieOnConsecutiveHomes) {
  constexpr std::size_t kCrowd = 3000, kOthers = 1000;
  const std::uint32_t capacity = 2 * static_cast<std::uint32_t>(kCrowd + kOthers + 7);
  Fixture f = crowdedTable(kivfixtures::namesOnConsecutiveHomes(kCrowd, capacity), kOthers);
  ASSERT_EQ(f.entries.size(), kCrowd + kOthers + 7);
  const std::vector<Name> others(f.entries.begin() + kCrowd, f.entries.end());
  EXPECT_GE(keptApart(others, capacity, kCrowd), 300u) << "names kept apart";
  for (std::uint32_t home = 0; home < kCrowd; home += 97) {
    std::uint32_t low = 1000;
    const std::uint32_t key = kivfixtures::keyAtHome(home, capacity);
    f.probes.push_back(terminated(kivfixtures::namesWithKey(key, 1, &low)[0]));
  }
  fill(f.entries);
  expectAgreement(f.probes);
}

// The seed a module takes at load is not the same from one moment to the next.
TEST(NameSeed, DiffersFromOneTakeToTheNext) {
  const kiv::NameSeed first = kiv::takeLoadSeed();
  const kiv::NameSeed second = kiv::takeLoadSeed();
  EXPECT_NE(std::memcmp(&first, &second, sizeof first), 0);
  EXPECT_NE(std::memcmp(&first, &kiv::kFixedNameSeed, sizeof first), 0);
}

// Names whose probes start at the index's last place, so that a name placed
// after the first of them wraps round to the first places. The index scales a
// key to its capacity (key x capacity / 2^32, capacity twice the count): keys
// in the top 64th of their range start at the last place of any index of up
// to 64 places, so the eight entries here wrap whatever their load.
TEST_F(LookupIndex, ProbesWrapPastTheLastPlace) {
  std::vector<Name> atEnd;
  for (int i = 0; atEnd.size() < 7; ++i) {
    const Name name = terminated("w" + std::to_string(i));
    if (kiv::nameKey(name.data()) >= 0xFFFFFFFFu - (0xFFFFFFFFu >> 6)) atEnd.push_back(name);
  }
  Fixture f;
  // Four of them in the table, the first leading, a later copy of one behind,
  // and three other names; three more are only asked for, their misses
  // probing round the end through the wrapped places.
  f.entries = {atEnd[0],        terminated("a"), atEnd[1], atEnd[2],
               terminated("b"), atEnd[3],        atEnd[1], terminated("c")};
  f.probes = atEnd;
  f.probes.push_back(terminated("a"));
  f.probes.push_back(terminated("missing"));
  fill(f.entries);
  expectAgreement(f.probes);
  // A smaller index, built where the first was released: three of four
  // places taken from the last place on.
  fill({atEnd[4], atEnd[5], terminated("d"), atEnd[6]});
  expectAgreement(f.probes);
}

// An empty table finds nothing, not even the empty name.
TEST_F(LookupIndex, EmptyTableFindsNothing) {
  fill({});
  const char empty[kiv::kObjectNameSize] = {};
  EXPECT_EQ(kiv::FindPosition(empty), -1);
  EXPECT_EQ(kiv::FindPositionByScan(empty), -1);
}

// One keyword entry of a generated file: "num_" with a count, or "posi".
struct Step {
  bool positions;
  std::int32_t count;
};

std::vector<Step> alternating(std::int32_t low, std::int32_t high, int lines, bool posiAfterEach) {
  std::vector<Step> steps;
  for (int i = 0; i < lines; ++i) {
    steps.push_back({false, i % 2 == 0 ? low : high});
    if (posiAfterEach) steps.push_back({true, 0});
  }
  return steps;
}

// The intake's work grows with the file, not with its counts times its lines:
// whatever the "num_" entries, the entries zeroed stay within the room the
// largest count takes and what the "posi" entries wrote, and the index is
// built once, when the table is settled, not per keyword.
TEST_F(LookupIndex, IntakeWorkIsLinearWhateverTheCounts) {
  std::vector<Step> ascending, descending;
  for (std::int32_t n = 1; n <= 5000; ++n) ascending.push_back({false, n});
  for (std::int32_t n = 5000; n >= 1; --n) descending.push_back({false, n});
  std::vector<Step> refilled = {{false, 2000}, {true, 0}};
  for (const Step& step : alternating(1, 2000, 400, false)) refilled.push_back(step);
  const struct {
    const char* what;
    std::vector<Step> steps;
  } cases[] = {
      {"num_ alternating 1 and 100000", alternating(1, 100000, 200, false)},
      {"num_ 2000 and posi, then num_ alternating 1 and 2000", refilled},
      {"num_ alternating 1 and 2000, posi after each", alternating(1, 2000, 400, true)},
      {"num_ 1 to 5000", ascending},
      {"num_ 5000 down to 1", descending},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    release();
    std::uint64_t largest = 0, positionsRead = 0;
    std::int32_t count = 0;
    const kiv::IntakeWork before = kiv::intakeWork();
    for (const Step& step : c.steps) {
      if (step.positions) {
        feed.names.clear();
        kiv::CamReadKeyword(0, 1, kiv::kKeywordPositions);
        positionsRead += static_cast<std::uint64_t>(count);
      } else {
        resize(step.count);
        count = step.count;
        largest = std::max<std::uint64_t>(largest, static_cast<std::uint64_t>(count));
      }
    }
    kiv::CamReadKeyword(0, 1, kiv::kKeywordPositions);  // one "posi" at the end
    positionsRead += static_cast<std::uint64_t>(count);
    const kiv::IntakeWork read = kiv::intakeWork();
    EXPECT_LE(read.entriesZeroed - before.entriesZeroed, 2 * largest + positionsRead);
    EXPECT_EQ(read.indexBuilds, before.indexBuilds) << "no keyword builds the index";

    kiv::SettlePositionTable();  // as DLLInit does when the file is read
    const char empty[kiv::kObjectNameSize] = {};
    EXPECT_EQ(kiv::FindPosition(empty), 0);
    EXPECT_EQ(kiv::FindPosition(empty), 0);
    resize(count);  // the same count again changes nothing
    EXPECT_EQ(kiv::FindPosition(empty), 0);
    const kiv::IntakeWork settled = kiv::intakeWork();
    EXPECT_EQ(settled.indexBuilds - before.indexBuilds, 1u);
    EXPECT_EQ(settled.entriesIndexed - before.entriesIndexed, static_cast<std::uint64_t>(count));

    // A keyword after that is seen by the next lookup, which builds once.
    resize(count + 1);
    EXPECT_EQ(kiv::FindPosition(empty), 0);
    EXPECT_EQ(kiv::FindPosition(empty), 0);
    EXPECT_EQ(kiv::intakeWork().indexBuilds - settled.indexBuilds, 1u);
  }
}

// Resizes, "posi" entries (whose reads store all, some or nothing) and the
// table settled, in a random order, against a model of the table: a resize
// keeps the entries that fit and adds zeroed ones (an empty name at 0, 0, 0),
// whatever earlier resizes cut and earlier "posi" entries wrote there; a
// count that is not usable empties the table; a read that stores nothing
// leaves its destination. After each step every entry's bytes and the lookup
// of names written in and beyond the table are compared.
TEST_F(LookupIndex, ResizesKeepTheTableAsTheModelDoes) {
  struct Entry {
    Name name;
    double x, y, z;
  };
  std::vector<Entry> model;
  std::vector<Name> written = {terminated("")};  // every name ever handed out
  std::mt19937 random(20);
  const auto below = [&](std::uint32_t n) { return static_cast<std::int32_t>(random() % n); };
  int serial = 0;
  for (int step = 0; step < 3000; ++step) {
    const std::int32_t size = static_cast<std::int32_t>(model.size());
    const int what = below(20);
    std::string did;
    if (what < 9) {
      // num_: mostly small counts, a few large, the same again, and unusable ones.
      const std::int32_t counts[] = {
          below(300), below(300), below(300), below(4000) + 1,           size, size + 1,
          1,          0,          -3,         kiv::kMaxPositionCount + 1};
      const std::int32_t count = counts[below(10)];
      feed.fail = below(8) == 0;
      feed.count = count;
      kiv::CamReadKeyword(0, 1, kiv::kKeywordCount);
      if (!feed.fail) {
        model.resize(
            count > 0 && count <= kiv::kMaxPositionCount ? static_cast<std::size_t>(count) : 0,
            Entry{Name{}, 0, 0, 0});
      }
      did = (feed.fail ? "failed num_ " : "num_ ") + std::to_string(count);
    } else if (what < 18) {
      // posi: names for some or all of the entries; the rest keep theirs.
      feed.fail = below(8) == 0;
      feed.names.clear();
      feed.next = 0;
      const std::int32_t named = size == 0 ? 0 : below(static_cast<std::uint32_t>(size) + 1);
      for (std::int32_t i = 0; i < named; ++i) {
        feed.names.push_back(below(10) == 0 ? written[static_cast<std::size_t>(below(
                                                  static_cast<std::uint32_t>(written.size())))]
                                            : terminated("e" + std::to_string(serial++), 'z'));
      }
      const double firstReal = feed.real;
      kiv::CamReadKeyword(0, 1, kiv::kKeywordPositions);
      if (!feed.fail) {
        for (std::int32_t i = 0; i < size; ++i) {
          Entry& entry = model[static_cast<std::size_t>(i)];
          if (i < named) entry.name = feed.names[static_cast<std::size_t>(i)];
          entry.x = firstReal + 3.0 * i;
          entry.y = entry.x + 1.0;
          entry.z = entry.x + 2.0;
        }
        written.insert(written.end(), feed.names.begin(), feed.names.end());
      }
      did = (feed.fail ? "failed posi of " : "posi of ") + std::to_string(named);
    } else {
      kiv::SettlePositionTable();
      did = "settled";
    }
    feed.fail = false;
    SCOPED_TRACE("step " + std::to_string(step) + ": " + did);

    std::string faults;
    for (std::size_t i = 0; i < model.size() && faults.size() < 500; ++i) {
      const kiv::PositionEntry& held = kiv::positionAt(static_cast<std::int32_t>(i));
      const Entry& want = model[i];
      if (std::memcmp(held.name, want.name.data(), kiv::kObjectNameSize) != 0 || held.x != want.x ||
          held.y != want.y || held.z != want.z) {
        faults += "entry " + std::to_string(i) + " differs\n";
      }
    }
    EXPECT_EQ(faults, "");
    for (int probe = 0; probe < 8; ++probe) {
      const Name& name = written[static_cast<std::size_t>(
          probe == 0 ? 0 : below(static_cast<std::uint32_t>(written.size())))];
      std::int32_t want = -1;
      for (std::size_t i = 0; i < model.size() && want < 0; ++i) {
        if (std::strncmp(name.data(), model[i].name.data(), kiv::kObjectNameSize) == 0)
          want = static_cast<std::int32_t>(i);
      }
      const char(&asked)[kiv::kObjectNameSize] =
          *reinterpret_cast<const char(*)[kiv::kObjectNameSize]>(name.data());
      EXPECT_EQ(kiv::FindPosition(asked), want);
    }
    if (HasFailure()) break;
  }
}

}  // namespace
}  // namespace kivtest
