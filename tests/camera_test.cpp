// The camera as KivCam builds it where the host contract leaves the choice to
// the module, and end to end through a configuration file on disk.
#include <cmath>
#include <cstring>

#include "test_support.h"

namespace kivtest {
namespace {

using kiv::Vec3;
using kivhost::ServiceCall;

class Camera : public ModuleTest {
 protected:
  // The first HostAdjust argument of a frame for an object at reference 0:
  // the entry's x, rounded to float. NaN when the object went to the fallback.
  double placedX(const std::string& name) {
    if (!placed(name)) return std::nan("");
    return host().callsTo(kiv::kSlotAdjust).at(0).reals[0];
  }
  // What HostApplyView got as the scaled value for reference.x = 1.
  double scaledFor(const std::string& name) {
    host().clearRecords();
    const Vec3 base = {0, 0, 0}, reference = {1.0, 0, 0};
    Vec3 position;
    view(name, 0.0f, base, reference, &position);
    const std::vector<ServiceCall> apply = host().callsTo(kiv::kSlotApplyView);
    return apply.empty() ? std::nan("") : apply[0].reals[0];
  }
};

TEST_F(Camera, PlacesNamedObjectsFromTheFileOnDisk) {
  host().setRoot(dataPath("root"));
  ASSERT_EQ(init(), 1);
  EXPECT_TRUE(host().fileProblems().empty()) << host().fileProblems().at(0);
  EXPECT_TRUE(host().diagnostics().empty()) << kivhost::formatDiagnostic(host().diagnostics()[0]);
  EXPECT_EQ(placedX("Red Car"), 0.0);
  EXPECT_EQ(placedX("Blue"), static_cast<float>(0.10));
  EXPECT_EQ(placedX("Truck"), 0.5);
  for (const char* other : {"Red", "red car", "Truck2", "", "Bus"}) {
    EXPECT_TRUE(std::isnan(placedX(other))) << other << " should take the fallback";
  }
}

// A count whose room cannot be had leaves the table empty; "num_" still
// answers 1, and a following "posi" reads nothing.
TEST_F(Camera, CountTooLargeLeavesTheTableEmpty) {
  for (const char* count : {"2147483647", "29826162"}) {
    SCOPED_TRACE(count);
    init(std::string("num_: ") + count + "\nposi:\n  A 1 2 3\n");
    ASSERT_EQ(host().deliveries().size(), 2u);
    EXPECT_EQ(host().deliveries()[0].answer, 1);
    EXPECT_EQ(host().deliveries()[1].valuesRead, 0u);
    EXPECT_FALSE(placed("A"));
    EXPECT_FALSE(placed("")) << "no zeroed entry may exist either";
    std::string problem;
    ASSERT_TRUE(hosted_.load(modulePath(), &problem))
        << problem;  // fresh module for the next count
  }
}

// A second "num_" resizes the table: entries already read that fit stay, new
// room holds empty names at 0, 0, 0. A "num_" whose read fails keeps the table.
TEST_F(Camera, SecondCountResizesKeepingEntriesThatFit) {
  init("num_: 2\nposi:\n A 1 0 0\n B 2 0 0\n");
  ASSERT_TRUE(placed("A") && placed("B"));
  const struct {
    const char* count;
    bool a, b, empty;
  } steps[] = {{"3", true, true, true},
               {"oops", true, true, true},  // failed read: the count stays 3
               {"1", true, false, false},
               {"0", false, false, false}};
  for (const auto& step : steps) {
    SCOPED_TRACE(step.count);
    EXPECT_EQ(kivhost::deliverEntry(host(), kiv::kKeywordCount, step.count), 1);
    EXPECT_EQ(placed("A"), step.a);
    EXPECT_EQ(placed("B"), step.b);
    EXPECT_EQ(placed(""), step.empty);
  }
}

// Entries that no record filled have empty names, so an object whose name is
// empty is placed at the first of them (offset 0, 0, 0) as the lookup
// compares names; every named object is unaffected.
TEST_F(Camera, UnfilledEntriesMatchOnlyTheEmptyName) {
  init("num_: 3\nposi:\n Only 4 5 6\n");
  EXPECT_EQ(placedX("Only"), 4.0);
  EXPECT_EQ(placedX(""), 0.0);
  EXPECT_TRUE(std::isnan(placedX("Other")));
}

// The divisor k + 2 for z values whose truncation to int32 is undefined:
// k is 0 for not-a-number and saturates at 2147483647.
TEST_F(Camera, DivisorIsDefinedForEveryZ) {
  init(
      "num_: 11\nposi:\n"
      " nan nan 0 0\n ninf 0 0 -inf\n big 0 0 1e300\n edge 0 0 -2147483648\n"
      " top 0 0 2147483647.75\n small 0 0 -0.999\n pinf 0 0 inf\n pedge 0 0 2147483648\n"
      " inside 0 0 -2147483647.5\n negative 0 0 -3.75\n positive 0 0 5.5\n");
  const double saturated = 1.0 / (2147483647.0 + 2.0);
  const struct {
    const char* name;
    double scaled;
  } cases[] = {{"nan", 0.5},          {"ninf", saturated},  {"big", saturated},
               {"edge", saturated},   {"top", saturated},   {"small", 0.5},
               {"pinf", saturated},   {"pedge", saturated}, {"inside", saturated},
               {"negative", 1 / 5.0}, {"positive", 1 / 7.0}};
  for (const auto& c : cases) {
    EXPECT_EQ(scaledFor(c.name), static_cast<float>(c.scaled)) << c.name;
  }
}

// A value that is not of its kind is consumed, leaves its field as it was (0),
// and the record's later values stay aligned.
TEST_F(Camera, MalformedValueKeepsTheRecordAligned) {
  init("num_: 2\nposi:\n A abc 2 3\n B 7 8 9\n");
  ASSERT_EQ(host().diagnostics().size(), 1u);
  EXPECT_EQ(
      kivhost::formatDiagnostic(host().diagnostics()[0]),
      "modules\\KivCam.txt:3:4: error: expected a decimal real, found 'abc' [C016 malformed-real]");
  ASSERT_TRUE(placed("A"));
  const std::vector<ServiceCall> adjust = host().callsTo(kiv::kSlotAdjust);
  EXPECT_EQ(adjust[0].reals[0], 0.0);
  EXPECT_EQ(adjust[1].reals[0], 2.0);
  EXPECT_EQ(placedX("B"), 7.0);
}

// A host that leaves the object's name unterminated: the lookup compares at
// most 48 bytes, so a 48-byte name never equals a stored (at most 47-byte) one.
TEST_F(Camera, UnterminatedObjectNameIsComparedWithinItsBytes) {
  const std::string name47(47, 'n');
  init(kivhost::configText({{name47, 1, 2, 3}}));
  ASSERT_TRUE(placed(name47));
  std::memset(host().object().name, 'n', kiv::kObjectNameSize);
  host().object().terminated = false;
  host().clearRecords();
  const Vec3 zero = {0, 0, 0};
  Vec3 position;
  host().computeFrame(&zero, &zero, &position);
  EXPECT_EQ(host().callsTo(kiv::kSlotFallback).size(), 1u);
}

}  // namespace
}  // namespace kivtest
