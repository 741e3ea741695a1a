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

// What the reader services hand out.
struct Feed {
  std::int32_t count = 0;
  std::vector<Name> names;
  std::size_t next = 0;
} feed;

std::int32_t KIV_CDECL readCount(std::int32_t* destination, kiv::ReaderHandle) {
  *destination = feed.count;
  return 1;
}
std::int32_t KIV_CDECL readReal(double* destination, kiv::ReaderHandle) {
  *destination = 1.0;
  return 1;
}
std::int32_t KIV_CDECL readName(char* destination, std::int32_t length, kiv::ReaderHandle) {
  if (length != static_cast<std::int32_t>(kiv::kObjectNameSize) || feed.next >= feed.names.size())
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
    resize(0);
  }
  void TearDown() override {
    resize(0);
    kiv::storeHostServices(nullptr, 0);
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

  // Asks the index and the scan for every probe; lists the disagreements.
  void expectAgreement(const std::vector<Name>& probes) {
    std::string faults;
    int hits = 0;
    for (const Name& probe : probes) {
      const char(&name)[kiv::kObjectNameSize] =
          *reinterpret_cast<const char(*)[kiv::kObjectNameSize]>(probe.data());
      const std::int32_t want = expected(probe);
      const std::int32_t indexed = kiv::FindPosition(name);
      const std::int32_t scanned = kiv::FindPositionByScan(name);
      if (want >= 0) ++hits;
      if ((indexed != want || scanned != want) && faults.size() < 2000) {
        faults += "'" + std::string(probe.data(), strnlen(probe.data(), probe.size())) +
                  "': expected " + std::to_string(want) + ", index " + std::to_string(indexed) +
                  ", scan " + std::to_string(scanned) + "\n";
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
    f.entries.push_back(terminated(std::string(1 + i % 40, static_cast<char>(0x80 + i % 128)) +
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

// Names whose keys all start the index's probes at the same place: building the
// index would take quadratic time, so the module gives it up for the keyed scan,
// which must answer the same.
TEST_F(LookupIndex, AgreesWhenNamesCrowdOneProbe) {
  Fixture f;
  for (int i = 0; f.entries.size() < 1200; ++i) {
    const Name name = terminated("c" + std::to_string(i));
    if (kiv::nameKey(name.data()) < (1u << 19)) f.entries.push_back(name);
  }
  for (int i = 0; i < 1000; ++i) f.entries.push_back(terminated("n" + std::to_string(i)));
  f.entries.push_back(f.entries[700]);  // a duplicate among the crowd
  f.probes = f.entries;
  f.probes.push_back(terminated("c"));
  f.probes.push_back(terminated("missing"));
  fill(f.entries);
  expectAgreement(f.probes);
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

}  // namespace
}  // namespace kivtest
