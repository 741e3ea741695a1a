// The outlier rule of outliers.h: a median, a robust deviation and a few
// guards, each axis in time linear in the entries.
#include "host/check/outliers.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace kivhost {
namespace {

// The median absolute deviation of a normal spread is 0.6745 of its standard
// deviation; its quartiles lie 1.349 of it apart.
constexpr double kDeviationPerMad = 1.4826;
constexpr double kQuartileSpan = 1.349;

double coordinate(const CheckedEntry& e, int axis) {
  return axis == 0 ? e.x : axis == 1 ? e.y : e.z;
}

bool usable(const CheckedEntry& e, int axis) {
  return e.named && ((e.coordinatesRead >> axis) & 1) != 0 && std::isfinite(coordinate(e, axis));
}

double nth(std::vector<double>& values, std::size_t k) {
  std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(k), values.end());
  return values[k];
}

// The median of values (at least one), which it reorders.
double medianOf(std::vector<double>& values) {
  const std::size_t n = values.size();
  const double upper = nth(values, n / 2);
  if (n % 2 == 1) return upper;
  const double lower =
      *std::max_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(n / 2));
  return lower / 2 + upper / 2;
}

struct Spread {
  std::size_t count = 0;  // the usable values
  double median = 0.0;
  double deviation = 0.0;  // robust standard deviation
};

Spread spreadOf(const CheckedEntries& entries, int axis, std::vector<double>* scratch) {
  std::vector<double>& values = *scratch;
  values.clear();
  for (const CheckedEntry& e : entries) {
    if (usable(e, axis)) values.push_back(coordinate(e, axis));
  }
  Spread spread;
  spread.count = values.size();
  if (spread.count < kLeastEntriesForSpread) return spread;
  const std::size_t n = values.size();
  spread.median = medianOf(values);
  const double q1 = nth(values, (n - 1) / 4);
  const double q3 = nth(values, n - 1 - (n - 1) / 4);
  for (double& value : values) value = std::fabs(value - spread.median);
  spread.deviation = std::max(kDeviationPerMad * medianOf(values), (q3 - q1) / kQuartileSpan);
  return spread;
}

// The median over the entries of their largest coordinate's magnitude.
double typicalOffset(const CheckedEntries& entries, std::vector<double>* scratch) {
  std::vector<double>& sizes = *scratch;
  sizes.clear();
  for (const CheckedEntry& e : entries) {
    double size = -1.0;
    for (int axis = 0; axis < 3; ++axis) {
      if (usable(e, axis)) size = std::max(size, std::fabs(coordinate(e, axis)));
    }
    if (size >= 0.0) sizes.push_back(size);
  }
  return sizes.empty() ? 0.0 : medianOf(sizes);
}

bool among(double value, double lo, double hi) {
  const double tolerance = 1e-9 * std::max(std::fabs(lo), std::fabs(hi));
  return value >= lo - tolerance && value <= hi + tolerance;
}

// Whether value, of the sign of lo..hi (which does not straddle 0), is of
// their size: within half their least magnitude and twice their largest.
bool ofSize(double value, double lo, double hi) {
  const double least = std::min(std::fabs(lo), std::fabs(hi));
  const double largest = std::max(std::fabs(lo), std::fabs(hi));
  return (value > 0.0) == (lo > 0.0) && among(std::fabs(value), least / 2, largest * 2);
}

// The slip that puts lo..hi's kind of value at value, and the value it was:
// the decimal point moved by the fewest places that bring it among them, or
// the sign turned where they all have the other sign and are of its size.
Slip slipOf(double value, double lo, double hi, double* meant) {
  for (const double shift : {10.0, 100.0, 1000.0}) {
    for (const double was : {value / shift, value * shift}) {
      if (among(was, lo, hi)) {
        *meant = was;
        return Slip::kDecimalPoint;
      }
    }
  }
  if ((lo > 0.0 || hi < 0.0) && ofSize(-value, lo, hi)) {
    *meant = -value;
    return Slip::kSign;
  }
  return Slip::kNone;
}

// The values of axis near the others (not in far, which is sorted) whose
// sign differs from that of a clear majority, when turned they are of the
// majority's size (half its least magnitude to twice its largest) and they
// stand kSignDeviations from the median.
void addWrongSigns(const CheckedEntries& entries, int axis, const Spread& spread, std::size_t most,
                   const std::vector<std::size_t>& far, std::vector<Outlier>* found) {
  std::size_t positive = 0, negative = 0;
  for (const CheckedEntry& e : entries) {
    if (!usable(e, axis)) continue;
    const double value = coordinate(e, axis);
    positive += value > 0.0 ? 1 : 0;
    negative += value < 0.0 ? 1 : 0;
  }
  const std::size_t fewer = std::min(positive, negative);
  const std::size_t more = std::max(positive, negative);
  // A clear majority: every usable value but the few of the other sign.
  if (fewer == 0 || fewer > most || more + most < spread.count) {
    return;
  }
  const bool majorityPositive = positive > negative;
  double lo = 0.0, hi = 0.0;
  bool any = false;
  for (const CheckedEntry& e : entries) {
    if (!usable(e, axis)) continue;
    const double value = coordinate(e, axis);
    if ((value > 0.0) != majorityPositive) continue;
    lo = any ? std::min(lo, value) : value;
    hi = any ? std::max(hi, value) : value;
    any = true;
  }
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (!usable(entries[i], axis)) continue;
    const double value = coordinate(entries[i], axis);
    if ((value > 0.0) == majorityPositive || value == 0.0) continue;
    if (std::binary_search(far.begin(), far.end(), i)) continue;  // the rule of far values names it
    if (!ofSize(-value, lo, hi) ||
        !(std::fabs(value - spread.median) > kSignDeviations * spread.deviation)) {
      continue;
    }
    Outlier outlier;
    outlier.entry = i;
    outlier.axis = axis;
    outlier.value = value;
    outlier.slip = Slip::kSign;
    outlier.meant = -value;
    outlier.bySign = true;
    found->push_back(outlier);
  }
}

}  // namespace

std::vector<Outlier> findOutliers(const CheckedEntries& entries) {
  std::vector<Outlier> found;
  std::vector<double> scratch;
  std::array<Spread, 3> spreads;
  for (int axis = 0; axis < 3; ++axis) {
    spreads[static_cast<std::size_t>(axis)] = spreadOf(entries, axis, &scratch);
  }
  const double typical = typicalOffset(entries, &scratch);
  std::vector<std::size_t> far;
  for (int axis = 0; axis < 3; ++axis) {
    const Spread& spread = spreads[static_cast<std::size_t>(axis)];
    if (spread.count < kLeastEntriesForSpread) continue;
    const auto isFar = [&](double value) {
      return std::fabs(value - spread.median) > kFarDeviations * spread.deviation;
    };
    // The far values of each side, and the range of the others.
    far.clear();
    std::size_t above = 0, below = 0;
    double lo = 0.0, hi = 0.0;
    bool anyNear = false;
    for (std::size_t i = 0; i < entries.size(); ++i) {
      if (!usable(entries[i], axis)) continue;
      const double value = coordinate(entries[i], axis);
      if (isFar(value)) {
        far.push_back(i);
        (value > spread.median ? above : below) += 1;
      } else {
        lo = anyNear ? std::min(lo, value) : value;
        hi = anyNear ? std::max(hi, value) : value;
        anyNear = true;
      }
    }
    if (!anyNear) continue;
    const std::size_t most = std::min(kMostFarPerSide, std::max<std::size_t>(1, spread.count / 10));
    const std::size_t first = found.size();
    addWrongSigns(entries, axis, spread, most, far, &found);
    for (const std::size_t i : far) {
      const CheckedEntry& e = entries[i];
      const double value = coordinate(e, axis);
      if ((value > spread.median ? above : below) > most) continue;  // a group of its own
      bool standsOutElsewhere = false;
      for (int other = 0; other < 3; ++other) {
        const Spread& there = spreads[static_cast<std::size_t>(other)];
        if (other == axis || there.count < kLeastEntriesForSpread || !usable(e, other)) continue;
        // Where most values are equal, one that differs does not stand out.
        standsOutElsewhere |=
            there.deviation > 0.0 &&
            std::fabs(coordinate(e, other) - there.median) > kOtherAxisDeviations * there.deviation;
      }
      if (standsOutElsewhere) continue;  // a larger object, not a slip
      Outlier outlier;
      outlier.entry = i;
      outlier.axis = axis;
      outlier.value = value;
      outlier.slip = slipOf(value, lo, hi, &outlier.meant);
      if (outlier.slip == Slip::kNone &&
          !(std::fabs(value - spread.median) > kFarOffsetSizes * typical)) {
        continue;
      }
      found.push_back(outlier);
    }
    if (found.size() == first) continue;
    // Table order, whichever of the two ways named them.
    std::sort(found.begin() + static_cast<std::ptrdiff_t>(first), found.end(),
              [](const Outlier& a, const Outlier& b) { return a.entry < b.entry; });
    // The others: every usable value of the axis but those named.
    bool any = false;
    std::size_t named = first;
    for (std::size_t i = 0; i < entries.size(); ++i) {
      if (named < found.size() && found[named].entry == i) {
        ++named;
        continue;
      }
      if (!usable(entries[i], axis)) continue;
      const double value = coordinate(entries[i], axis);
      lo = any ? std::min(lo, value) : value;
      hi = any ? std::max(hi, value) : value;
      any = true;
    }
    for (std::size_t k = first; k < found.size(); ++k) {
      found[k].others = spread.count - (found.size() - first);
      found[k].lo = lo;
      found[k].hi = hi;
    }
  }
  return found;
}

}  // namespace kivhost
