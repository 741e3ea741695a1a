// kivcam-host check's outlier rule: where one entry stands far out of the
// spread of the others it is named, and ordinary tables never trip it; and
// the order statistics its spread is made of.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "host/check/config_check.h"
#include "host/check/order_statistics.h"
#include "tests/check_files.h"

namespace kivtest {
namespace {

using kivhost::Severity;

// Tables for the outlier rule: "Car 001" and so on, one record a line.
struct Record {
  std::string kind;
  double x, y, z;
};

std::string tableText(const std::vector<Record>& records) {
  std::string text = "num_: " + std::to_string(records.size()) + "\nposi:\n";
  for (std::size_t i = 0; i < records.size(); ++i) {
    char line[160];
    std::snprintf(line, sizeof line, "  \"%s %04zu\" %.2f %.2f %.2f\n", records[i].kind.c_str(),
                  i + 1, records[i].x, records[i].y, records[i].z);
    text += line;
  }
  return text;
}

// n objects as a game's table holds them: mostly cars, some bikes, vans,
// trucks and buses, the camera higher and farther behind the larger the
// object (a bus's some seven times a car's), each written to two decimals.
std::vector<Record> realisticTable(std::size_t n, unsigned seed, bool carsOnly = false) {
  struct Kind {
    const char* name;
    double size;
    int weight;
  };
  static const Kind kKinds[] = {
      {"Bike", 0.6, 2}, {"Car", 1.0, 10}, {"Van", 1.4, 3}, {"Truck", 2.0, 2}, {"Bus", 2.6, 1}};
  std::mt19937 random(seed);
  const auto uniform = [&](double lo, double hi) {
    return std::uniform_real_distribution<double>(lo, hi)(random);
  };
  const auto twoDecimals = [](double v) { return std::round(v * 100) / 100; };
  std::vector<Record> records;
  for (std::size_t i = 0; i < n; ++i) {
    int pick = static_cast<int>(random() % 18);
    const Kind* kind = &kKinds[0];
    for (const Kind& k : kKinds) {
      kind = &k;
      if ((pick -= k.weight) < 0) break;
    }
    if (carsOnly) kind = &kKinds[1];
    const double s = kind->size;
    records.push_back({kind->name, twoDecimals(uniform(-0.15, 0.15) * s),
                       twoDecimals(s * uniform(1.0, 1.3)),
                       twoDecimals(-0.35 * s * s * uniform(0.8, 1.25))});
  }
  return records;
}

// The outlier warnings of a table: "LINE axis slip" each ("sign", "decimal"
// or "none" for no slip named).
std::vector<std::string> outlierWarnings(const std::string& text) {
  const kivhost::ConfigCheck check = kivhost::checkConfiguration(text, "t");
  std::vector<std::string> found;
  for (const kivhost::Diagnostic& d : check.diagnostics) {
    if (d.rule != kivhost::RuleId::kOutlier) continue;
    EXPECT_EQ(d.severity, Severity::kWarning) << d.message;
    const char* slip = d.message.find("decimal point") != std::string::npos ? "decimal"
                       : d.message.find("wrong sign") != std::string::npos  ? "sign"
                                                                            : "none";
    found.push_back(std::to_string(d.line) + " " + d.message.substr(0, 1) + " " + slip);
  }
  return found;
}

// When the outlier rule fires and when it does not. A record's line is its
// index + 3.
TEST(Check, OutliersAreNamedWhereOneEntryStandsFarOutAndNowhereElse) {
  const auto with = [](std::vector<Record> records, std::size_t i, char axis, double value) {
    (axis == 'x' ? records[i].x : axis == 'y' ? records[i].y : records[i].z) = value;
    return records;
  };
  const std::vector<Record> cars = realisticTable(300, 11, true);
  const std::vector<Record> mixed = realisticTable(300, 12);
  std::size_t car = 9;
  while (mixed[car].kind != "Car") ++car;
  std::vector<Record> busAmongCars = realisticTable(40, 13, true);
  busAmongCars[17] = {"Bus", 0.05, 3.1, -2.5};
  std::vector<Record> busesAmongCars = cars;
  for (const std::size_t i : {std::size_t{50}, std::size_t{150}, std::size_t{250}})
    busesAmongCars[i] = {"Bus", 0.1, 3.3, -2.6};
  std::vector<Record> centred = cars;  // x 0 but for a few cameras set to a side
  for (std::size_t i = 0; i < centred.size(); ++i) centred[i].x = i % 10 == 0 ? 0.5 : 0.0;
  std::vector<Record> twoSlips = with(cars, 40, 'z', cars[40].z * 10);
  twoSlips = with(twoSlips, 90, 'z', cars[90].z * 100);
  std::vector<Record> groupFarOut = cars;  // 40 entries of another kind, far behind
  for (std::size_t i = 0; i < 40; ++i) groupFarOut[i * 7].z *= 10;
  std::vector<Record> fourSlips = cars;
  for (const std::size_t i : {std::size_t{10}, std::size_t{20}, std::size_t{30}, std::size_t{40}})
    fourSlips[i].z *= 10;
  const std::vector<Record> same(20, Record{"Car", 0.0, 1.2, -0.35});
  std::vector<Record> someInFront = cars;  // one in ten with its camera in front
  for (std::size_t i = 0; i < someInFront.size(); i += 10) someInFront[i].z = -someInFront[i].z;
  std::vector<Record> signNearOthers = mixed;  // a bus's spread makes a car's turned z near
  signNearOthers[car].z = -signNearOthers[car].z;
  std::vector<Record> nearZero = cars;  // turned, too small to be of the others' size
  nearZero[70].z = 0.02;

  const struct {
    const char* what;
    std::string text;
    std::vector<std::string> warnings;
  } cases[] = {
      {"the bundled example",
       readFile(std::string(KIVCAM_SOURCE_DIR) + "/examples/modules/KivCam.txt"),
       {}},
      {"7 entries: too few for a spread", tableText(with(realisticTable(7, 1), 3, 'z', -35.0)), {}},
      {"8 entries", tableText(with(realisticTable(8, 1, true), 3, 'z', -35.0)), {"6 z decimal"}},
      {"300 of mixed kinds", tableText(mixed), {}},
      {"one bus among 40 cars", tableText(busAmongCars), {}},
      {"three buses among cars", tableText(busesAmongCars), {}},
      {"x 0 but for one in ten", tableText(centred), {}},
      {"one far to the side", tableText(with(mixed, 123, 'x', 50.0)), {"126 x decimal"}},
      {"a car's decimal point moved",
       tableText(with(mixed, car, 'z', mixed[car].z * 10)),
       {std::to_string(car + 3) + " z decimal"}},
      {"a sign lost", tableText(with(cars, 200, 'y', -cars[200].y)), {"203 y sign"}},
      {"a sign lost where the others spread wide",
       tableText(signNearOthers),
       {std::to_string(car + 3) + " z sign"}},
      {"a sign lost among 30 cars",
       tableText(with(realisticTable(30, 4, true), 17, 'z', 0.55)),
       {"20 z sign"}},
      {"one in ten in front: the axis straddles zero", tableText(someInFront), {}},
      {"a value near zero of the other sign", tableText(nearZero), {}},
      {"far, no slip fits", tableText(with(cars, 5, 'y', 9.0)), {"8 y none"}},
      {"two slips on one axis", tableText(twoSlips), {"43 z decimal", "93 z decimal"}},
      {"a group of its own", tableText(groupFarOut), {}},
      {"four far on one side are a group", tableText(fourSlips), {}},
      {"every entry alike, one slip", tableText(with(same, 4, 'y', 12.0)), {"7 y decimal"}},
      {"every entry alike, one set to a side", tableText(with(same, 4, 'x', 1.5)), {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(outlierWarnings(c.text), c.warnings) << c.what;
  }
}

// Ordinary tables of every size from 8 entries to thousands never trip it.
TEST(Check, NoOrdinaryTableHasAnOutlier) {
  for (const int count : {8, 9, 12, 20, 50, 300, 3000}) {
    const auto n = static_cast<std::size_t>(count);
    for (unsigned seed = 1; seed <= 12; ++seed) {
      EXPECT_EQ(outlierWarnings(tableText(realisticTable(n, seed))), std::vector<std::string>())
          << n << " entries, seed " << seed;
      EXPECT_EQ(outlierWarnings(tableText(realisticTable(n, seed, true))),
                std::vector<std::string>())
          << n << " cars, seed " << seed;
    }
  }
}

// The order statistics against a sort, over values whose sample stands for
// them and values it does not: ties at the ranks, one value throughout, and
// a sample that sees only a pattern the other values lie apart from (each
// rank then selected among all of them).
TEST(OrderStatistics, AreWhatASortGives) {
  std::mt19937 random(7);
  const auto uniform = [&random] { return std::uniform_real_distribution<double>(-5, 5)(random); };
  const std::size_t many = std::size_t{4096} * 64;
  const struct {
    const char* name;
    std::size_t n;
    std::function<double(std::size_t)> value;
  } cases[] = {
      {"few", 100, [&](std::size_t) { return uniform(); }},
      {"uniform", many, [&](std::size_t) { return uniform(); }},
      {"three values", many, [&](std::size_t) { return static_cast<double>(random() % 3) - 1; }},
      {"one value", many, [](std::size_t) { return 0.25; }},
      {"signed zeros", many, [&](std::size_t) { return random() % 2 == 0 ? 0.0 : -0.0; }},
      {"rising", many + 1, [](std::size_t i) { return static_cast<double>(i); }},
      {"falling", many, [](std::size_t i) { return -static_cast<double>(i); }},
      {"half one value", many, [&](std::size_t) { return random() % 2 == 0 ? 1.5 : uniform(); }},
      {"sample on a pattern", many, [](std::size_t i) { return static_cast<double>(i % 64); }},
      {"the rest inside one bracket", many,
       [&](std::size_t i) {
         return i % 64 == 0 ? static_cast<double>(i >> 6) : 2000.5 + uniform() / 100;
       }},
      {"the rest below every bracket", many,
       [&](std::size_t i) {
         return i % 64 == 0 ? static_cast<double>(i >> 6) : -1000 + uniform() / 100;
       }},
  };
  for (const auto& c : cases) {
    std::vector<double> values(c.n);
    for (std::size_t i = 0; i < c.n; ++i) values[i] = c.value(i);
    std::vector<double> sorted = values;
    std::sort(sorted.begin(), sorted.end());
    const std::size_t n = c.n;
    // The ranks of a spread alone, and with the ends (whose brackets reach
    // past every value), repeated and out of order.
    const std::vector<std::size_t> spreadRanks = {n / 2 - 1, n / 2, (n - 1) / 4,
                                                  n - 1 - (n - 1) / 4};
    const std::vector<std::size_t> withEnds = {
        n / 2, 0, n - 1, (n - 1) / 4, n / 2 - 1, n - 1 - (n - 1) / 4, n / 2, 1, n - 2};
    for (const std::vector<std::size_t>& ranks : {spreadRanks, withEnds}) {
      const std::vector<double> found = kivhost::orderStatistics(&values, ranks);
      ASSERT_EQ(found.size(), ranks.size());
      for (std::size_t i = 0; i < ranks.size(); ++i) {
        EXPECT_EQ(found[i], sorted[ranks[i]]) << c.name << ", rank " << ranks[i];
      }
    }
  }
}

}  // namespace
}  // namespace kivtest
