// The offsets that lie far outside the spread of the other entries, axis by
// axis: the mark of the slips modders make most with numbers, a misplaced
// decimal point (-35.0 for -3.5) and a wrong sign, which put one camera far
// from all the others.
//
// The rule is robust, so that the slip itself does not widen the spread it is
// measured against, and conservative, so that no ordinary table trips it:
// - a table of fewer than kLeastEntriesForSpread entries has no spread to
//   speak of, and gets no such finding;
// - the spread of an axis is its median and a robust standard deviation (the
//   median absolute deviation, scaled to a normal one; at least the one the
//   quartiles give, for tables where half the values or more are equal);
// - a value is far when it lies more than kFarDeviations of them from the
//   median, and either a slip explains it (moved back by a decimal point or
//   two, or with its sign turned, it lies among the others) or it lies more
//   than kFarOffsetSizes typical offsets from the median (a typical offset:
//   the median over the entries of their largest coordinate's magnitude);
// - a slip puts one coordinate off: an entry that also stands out on another
//   axis (more than kOtherAxisDeviations there, where that axis has a
//   spread) is likely a larger object, a bus among cars, and is not named;
// - values far on one side of the median are slips only while they are a
//   few (at most 1 in 10 entries, and never more than kMostFarPerSide): more
//   are a group of objects of their own;
// - a value whose sign differs from that of a clear majority of its axis
//   (all but a few of the same rule's count, no more than 1 in 10, the
//   others of one sign) is a wrong sign too when, turned, it is of the majority's
//   size (half its least magnitude to twice its largest) and it lies more than kSignDeviations from
//   the median, however near: a camera in front of the object among cameras behind it. An axis
//   whose values straddle zero (more of each sign, or many zeros) has no
//   majority, and no such finding.
#ifndef KIVCAM_HOST_CHECK_OUTLIERS_H
#define KIVCAM_HOST_CHECK_OUTLIERS_H

#include <cstddef>
#include <vector>

#include "host/check/config_check.h"

namespace kivhost {

constexpr std::size_t kLeastEntriesForSpread = 8;
constexpr double kFarDeviations = 10.0;
constexpr double kFarOffsetSizes = 2.0;
constexpr double kOtherAxisDeviations = 3.0;
constexpr std::size_t kMostFarPerSide = 3;
constexpr double kSignDeviations = 1.0;

// The slip that explains a value far out, when one does.
enum class Slip { kNone, kDecimalPoint, kSign };

struct Outlier {
  std::size_t entry = 0;  // its index in the table
  int axis = 0;           // 0 x, 1 y, 2 z
  double value = 0.0;
  std::size_t others = 0;  // the other entries of that axis, which lie within lo..hi
  double lo = 0.0;
  double hi = 0.0;
  Slip slip = Slip::kNone;
  double meant = 0.0;  // with a slip, the value it likely was
  // Named for its sign alone (near enough to the others not to be far):
  // the others' sign, which it lacks, is that of lo..hi.
  bool bySign = false;
};

// The outliers of the entries that a record named, each coordinate taken
// only when its record read it (see CheckedEntry::coordinatesRead) and it is
// finite; by axis, then by table order.
std::vector<Outlier> findOutliers(const CheckedEntries& entries);

}  // namespace kivhost

#endif  // KIVCAM_HOST_CHECK_OUTLIERS_H
