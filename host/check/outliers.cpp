// The outlier rule of outliers.h: a median, a robust deviation and a few
// guards, each axis in time linear in the entries.
#include "host/check/outliers.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include "host/check/order_statistics.h"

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

// The median of values (at least one), which it may reorder: for an even
// count, halfway between the two middle values.
double medianOf(std::vector<double>& values) {
  const std::size_t n = values.size();
  if (n % 2 == 1) return orderStatistics(&values, {n / 2})[0];
  const std::vector<double> middle = orderStatistics(&values, {n / 2 - 1, n / 2});
  return middle[0] / 2 + middle[1] / 2;
}

struct Spread {
  std::size_t count = 0;  // the usable values
  double median = 0.0;
  double deviation = 0.0;  // robust standard deviation
};

// Each entry of entries, a block at a time (a loop over every entry that
// indexes none).
template <typename Visit>
void forEachEntry(const CheckedEntries& entries, Visit visit) {
  entries.forEachBlock([&visit](const CheckedEntry* block, std::size_t size) {
    for (std::size_t i = 0; i < size; ++i) visit(block[i]);
  });
}

// The coordinates of axis, entry by entry: NaN where the entry has no usable
// one (a usable coordinate is finite), so that the rules below go over one
// array of values, not over the entries again and again.
void columnOf(const CheckedEntries& entries, int axis, std::vector<double>* column) {
  column->clear();
  column->reserve(entries.size());
  forEachEntry(entries, [&](const CheckedEntry& e) {
    column->push_back(usable(e, axis) ? coordinate(e, axis)
                                      : std::numeric_limits<double>::quiet_NaN());
  });
}

// The spread of a column's values (columnOf), selected in a copy of them in
// scratch.
Spread spreadOf(const std::vector<double>& column, std::vector<double>* scratch) {
  std::vector<double>& values = *scratch;
  values.clear();
  values.reserve(column.size());
  for (const double value : column) {
    if (!std::isnan(value)) values.push_back(value);
  }
  Spread spread;
  spread.count = values.size();
  if (spread.count < kLeastEntriesForSpread) return spread;
  const std::size_t n = values.size();
  // The median and the quartiles in one pass over the values.
  const std::vector<double> at = orderStatistics(
      &values, {n / 2 - (n % 2 == 0 ? 1 : 0), n / 2, (n - 1) / 4, n - 1 - (n - 1) / 4});
  spread.median = n % 2 == 1 ? at[1] : at[0] / 2 + at[1] / 2;
  const double q1 = at[2];
  const double q3 = at[3];
  for (double& value : values) value = std::fabs(value - spread.median);
  spread.deviation = std::max(kDeviationPerMad * medianOf(values), (q3 - q1) / kQuartileSpan);
  return spread;
}

// The median over the entries of their largest coordinate's magnitude.
double typicalOffset(const CheckedEntries& entries, std::vector<double>* scratch) {
  std::vector<double>& sizes = *scratch;
  sizes.clear();
  forEachEntry(entries, [&](const CheckedEntry& e) {
    double size = -1.0;
    for (int axis = 0; axis < 3; ++axis) {
      if (usable(e, axis)) size = std::max(size, std::fabs(coordinate(e, axis)));
    }
    if (size >= 0.0) sizes.push_back(size);
  });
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

// The least and the largest of the values added (finite ones).
struct Range {
  double lo = std::numeric_limits<double>::infinity();
  double hi = -std::numeric_limits<double>::infinity();
  bool any() const { return lo <= hi; }
};

// The far values of a column (by index), how many lie above and below the
// median, and the range of the others.
struct FarValues {
  std::size_t above = 0, below = 0;
  Range near;
};
FarValues farValues(const std::vector<double>& column, const Spread& spread,
                    std::vector<std::size_t>* far) {
  FarValues found;
  far->clear();
  const double reach = kFarDeviations * spread.deviation;
  // The range first, in a loop that calls nothing (so its values stay in
  // registers); the far values, seldom any, in a second one.
  std::size_t farCount = 0;
  double lo = found.near.lo, hi = found.near.hi;
  for (const double value : column) {
    if (std::isnan(value)) continue;
    if (std::fabs(value - spread.median) > reach) {
      ++farCount;
    } else {
      lo = std::min(lo, value);
      hi = std::max(hi, value);
    }
  }
  found.near.lo = lo;
  found.near.hi = hi;
  if (farCount == 0) return found;
  for (std::size_t i = 0; i < column.size(); ++i) {
    const double value = column[i];
    if (std::isnan(value) || !(std::fabs(value - spread.median) > reach)) continue;
    far->push_back(i);
    (value > spread.median ? found.above : found.below) += 1;
  }
  return found;
}

// The values of the column of axis near the others (not in far, which is
// sorted) whose sign differs from that of a clear majority, when turned they
// are of the majority's size (half its least magnitude to twice its largest)
// and they stand kSignDeviations from the median.
void addWrongSigns(const std::vector<double>& column, int axis, const Spread& spread,
                   std::size_t most, const std::vector<std::size_t>& far,
                   std::vector<Outlier>* found) {
  std::size_t positive = 0, negative = 0;
  for (const double value : column) {
    // A NaN is neither.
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
  for (const double value : column) {
    if (std::isnan(value) || (value > 0.0) != majorityPositive) continue;
    lo = any ? std::min(lo, value) : value;
    hi = any ? std::max(hi, value) : value;
    any = true;
  }
  for (std::size_t i = 0; i < column.size(); ++i) {
    const double value = column[i];
    if (std::isnan(value) || (value > 0.0) == majorityPositive || value == 0.0) continue;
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
  // Each axis in turn from one column of its values (the entries gone over
  // once an axis): its spread, its far values and its wrong signs. Whether a
  // far value stands out on another axis too, and how far the typical offset
  // reaches, need every axis's spread and every entry: those few values are
  // judged once all are known, and the column is made again only for an axis
  // that names one.
  struct Axis {
    Spread spread;
    bool considered = false;
    Range near;  // the values that are not far
    std::vector<Outlier> bySign;
    std::vector<std::size_t> far;  // those that are few enough on their side
  };
  std::array<Axis, 3> axes;
  std::vector<double> column;
  std::vector<double> scratch;
  std::vector<std::size_t> far;
  for (int a = 0; a < 3; ++a) {
    Axis& axis = axes[static_cast<std::size_t>(a)];
    columnOf(entries, a, &column);
    axis.spread = spreadOf(column, &scratch);
    const Spread& spread = axis.spread;
    if (spread.count < kLeastEntriesForSpread) continue;
    // The far values of each side, and the range of the others.
    const FarValues sides = farValues(column, spread, &far);
    if (!sides.near.any()) continue;
    axis.considered = true;
    axis.near = sides.near;
    const std::size_t most = std::min(kMostFarPerSide, std::max<std::size_t>(1, spread.count / 10));
    addWrongSigns(column, a, spread, most, far, &axis.bySign);
    for (const std::size_t i : far) {
      // More far on one side are a group of their own.
      if ((column[i] > spread.median ? sides.above : sides.below) <= most) axis.far.push_back(i);
    }
  }
  const double typical = typicalOffset(entries, &scratch);
  std::vector<Outlier> found;
  for (int a = 0; a < 3; ++a) {
    Axis& axis = axes[static_cast<std::size_t>(a)];
    if (!axis.considered) continue;
    const Spread& spread = axis.spread;
    double lo = axis.near.lo, hi = axis.near.hi;
    const std::size_t first = found.size();
    found.insert(found.end(), axis.bySign.begin(), axis.bySign.end());
    for (const std::size_t i : axis.far) {
      const CheckedEntry& e = entries[i];
      const double value = coordinate(e, a);
      bool standsOutElsewhere = false;
      for (int other = 0; other < 3; ++other) {
        const Spread& there = axes[static_cast<std::size_t>(other)].spread;
        if (other == a || there.count < kLeastEntriesForSpread || !usable(e, other)) continue;
        // Where most values are equal, one that differs does not stand out.
        standsOutElsewhere |=
            there.deviation > 0.0 &&
            std::fabs(coordinate(e, other) - there.median) > kOtherAxisDeviations * there.deviation;
      }
      if (standsOutElsewhere) continue;  // a larger object, not a slip
      Outlier outlier;
      outlier.entry = i;
      outlier.axis = a;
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
              [](const Outlier& x, const Outlier& y) { return x.entry < y.entry; });
    // The others: every usable value of the axis but those named.
    columnOf(entries, a, &column);
    bool any = false;
    std::size_t named = first;
    for (std::size_t i = 0; i < column.size(); ++i) {
      if (named < found.size() && found[named].entry == i) {
        ++named;
        continue;
      }
      const double value = column[i];
      if (std::isnan(value)) continue;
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
