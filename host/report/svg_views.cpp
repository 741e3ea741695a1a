// The SVG views of the host's HTML pages: scales and ticks, the layout of the
// two views, the grid, the label placer and the page's frame.
#include "host/report/svg_views.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <sstream>

#include "host/report/html_text.h"
#include "host/text/text_format.h"

namespace kivhost {
namespace svg {

namespace {

// Coordinates of a larger magnitude are listed, not drawn: the views' spans
// and scales then stay finite whatever the data.
constexpr double kLargestDrawn = 1e300;

// NaN and the infinities fail the first test, and the limit itself still counts as drawable. Two
// values at opposite limits are 2e300 apart, and even with rangeOf's margin of 16% that stays well
// below the largest double, about 1.8e308.
bool drawable(double value) {
  return std::isfinite(value) && std::fabs(value) <= kLargestDrawn;
}

}  // namespace

// A position in the SVG's pixels.
std::string pixels(double value) {
  // snprintf cuts a text longer than 39 characters instead of overrunning the buffer. That is
  // ample for positions on a page, which is what this is meant for; world coordinates go through
  // roundedRealText instead.
  char text[40];
  std::snprintf(text, sizeof text, "%.2f", value);
  return text;
}

std::string vectorText(double x, double y, double z) {
  return "(" + roundedRealText(x) + ", " + roundedRealText(y) + ", " + roundedRealText(z) + ")";
}

// The axes are tried in the order x, y, z and the first bad one is reported alone: (1, infinity,
// NaN) gives a text about y only. An empty answer means that the point can be drawn, so this
// serves as the test as well as the message.
std::string undrawableReason(const char* what, const Point& point) {
  static const char* const kAxes[] = {"x", "y", "z"};
  for (int axis = 0; axis < 3; ++axis) {
    const double value = point[static_cast<std::size_t>(axis)];
    if (drawable(value)) continue;
    const std::string shown = std::string(kAxes[axis]) + " = " + roundedRealText(value);
    // drawable() refuses both kinds of value, so this test has to come first: an infinity would
    // otherwise be reported as merely beyond 1e300.
    if (!std::isfinite(value)) return std::string(what) + " is not finite (" + shown + ")";
    return std::string(what) + " is too far out to draw (" + shown + ", beyond 1e300)";
  }
  return "";
}

// ---- Scales ----------------------------------------------------------------------

void Extent::add(double value) {
  // Values that cannot be drawn are dropped here, so callers can add raw data and lo and hi still
  // stay finite.
  if (!drawable(value)) return;
  // The first value replaces lo and hi instead of being compared with them, so what they held
  // before does not count. Adding 5 and then -2 gives 5..5 and then -2..5.
  lo = any ? std::min(lo, value) : value;
  hi = any ? std::max(hi, value) : value;
  any = true;
}

namespace {

// The middle and width of the range an axis shows: the extent with a margin;
// a single value gets a range of its own size around it (at least 1), and a
// tiny spread around a large value at least a billionth of it, so that the
// ticks stay distinct numbers.
struct AxisRange {
  double mid = 0.0;
  // An axis without any drawable value keeps these defaults and shows -1 to 1. The span must not
  // be 0, because layoutViews divides by it.
  double span = 2.0;
};

AxisRange rangeOf(const Extent& extent) {
  if (!extent.any) return {};
  const double largest = std::max(std::fabs(extent.lo), std::fabs(extent.hi));
  const double spread = extent.hi - extent.lo;
  AxisRange range;
  range.mid = extent.lo / 2 + extent.hi / 2;
  if (spread == 0.0) {
    range.span = std::max(largest * 0.2, 1.0);
  } else {
    // The largest of three floors wins. For 1e12 and 1e12 + 1 the margin alone would give 1.16,
    // but a billionth of the value gives 1000, and the ticks can still be told apart. The last
    // floor is for spreads near the smallest doubles, where dividing a plot's pixels by the span
    // would overflow.
    range.span = std::max({spread * 1.16, largest * 1e-9, 1e-200});
  }
  return range;
}

// A round step (1, 2 or 5 times a power of ten) near span / count.
double tickStep(double span, int count) {
  // The span must be above 0, as the logarithm below has no finite value for 0. For the span 11.6
  // and 8 ticks, raw is 1.45, power 1 and f 1.45, so the step is 1; for the span 20, raw is 2.5
  // and the step 2; for the span 64, raw is 8 and the step 10.
  const double raw = span / count;
  const double power = std::pow(10.0, std::floor(std::log10(raw)));
  const double f = raw / power;
  return power * (f < 1.5 ? 1.0 : f < 3.5 ? 2.0 : f < 7.5 ? 5.0 : 10.0);
}

struct Ticks {
  std::vector<double> values;
  std::vector<std::string> texts;
};

// The multiples of a round step within [lo, hi], written with the digits that
// tell them apart (and never as -0).
Ticks ticksOf(double lo, double hi, int count) {
  Ticks ticks;
  const double step = tickStep(hi - lo, count);
  const double largest = std::max(std::fabs(lo), std::fabs(hi));
  // Enough significant digits to reach the step's own place, and one to spare. For 9.2 to 20.8
  // with step 1, log10(20.8) is cut to 1, so there are 3 digits. 17 digits tell any two doubles
  // apart, so more would add nothing. With largest below step the logarithm would be negative,
  // hence the separate case.
  const int digits =
      largest < step ? 1 : std::clamp(static_cast<int>(std::log10(largest / step)) + 2, 1, 17);
  // k counts in double because lo / step can exceed an int, as for a narrow range around a large
  // value. From 9.2 to 20.8 with step 1 it runs from 10 to 20. Multiplying k by the step, not
  // adding up steps, keeps rounding errors from piling up.
  for (double k = std::ceil(lo / step); k <= std::floor(hi / step); k += 1.0) {
    double value = k * step;
    // ceil(-0.5) is -0.0, and its product with the step would be printed as "-0". The same test
    // turns a tiny remainder near 0 into a plain 0.
    if (std::fabs(value) < step * 1e-6) value = 0.0;
    // Keeps the values strictly rising: where rounding makes two neighbouring multiples the same
    // double, the second would draw a line and a label over the first.
    if (!ticks.values.empty() && value <= ticks.values.back()) continue;
    char text[40];
    std::snprintf(text, sizeof text, "%.*g", digits, value);
    ticks.values.push_back(value);
    ticks.texts.push_back(text);
    if (ticks.values.size() > 40) break;  // never more than the view can show
  }
  return ticks;
}

// ---- Views ------------------------------------------------------------------------

const char* const kAxisNames[] = {"x", "y", "z"};

// With the 70 on the left and the 20 on the right a view is 650 wide, so two of them and the gap
// between them fit that page. layoutViews gives both views this width; only their heights differ.
constexpr double kPlotWidth = 560.0;  // two views side by side on a page 1,400 pixels wide
// Room for the tick labels, which end 5 pixels left of the plot, and for the upright axis name at
// x = 18.
constexpr double kPlotLeft = 70.0;
constexpr double kPlotTop = 16.0;
constexpr double kMarginRight = 20.0;
// Holds the tick labels 14 pixels below the plot and the axis name 34 below it; moving either in
// gridSvg needs a look at this margin.
constexpr double kMarginBottom = 46.0;
// Data that is flat in one direction still gets a plot tall enough for marks and labels.
constexpr double kLeastPlotHeight = 200.0;
constexpr double kMostPlotHeight = 520.0;

}  // namespace

// The last two numbers index a Point: 0 is x, 1 is y and 2 is z. layoutViews takes the width's
// scale from axis 0 alone, so both rows must keep 0 as their across axis. The id begins the SVG's
// element ids and must be unique on the page. viewStart writes title and description unescaped, so
// they must be valid markup.
const ViewKind kViews[2] = {
    {"top", "Seen from above", "x to the right, z up the page, in world units", 0, 2},
    {"side", "Seen from the side", "x to the right, y up the page, in world units", 0, 1},
};

// One scale for every axis of both views (so that a unit is as long across as
// up, in both), as large as lets the views fit; each view is as tall as its
// data needs, within bounds, and shows more of its range to fill the plot.
std::vector<ViewLayout> layoutViews(const std::array<Extent, 3>& extents) {
  // With spans of 100 for x, 200 for y and 50 for z, the scale is the least of 560/100, 520/50 and
  // 520/200, that is 2.6 pixels a unit. The side view is then 520 tall; the top view needs only
  // 130 and is raised to 200. Across, both show 560/2.6, about 215 units, centred on the middle of
  // x.
  std::array<AxisRange, 3> ranges;
  for (std::size_t axis = 0; axis < 3; ++axis) ranges[axis] = rangeOf(extents[axis]);
  double perUnit = kPlotWidth / ranges[0].span;
  for (const ViewKind& view : kViews) {
    perUnit = std::min(perUnit, kMostPlotHeight / ranges[view.up].span);
  }
  std::vector<ViewLayout> layouts;
  for (const ViewKind& view : kViews) {
    ViewLayout layout;
    const double plotHeight =
        std::clamp(ranges[view.up].span * perUnit, kLeastPlotHeight, kMostPlotHeight);
    layout.left = kPlotLeft;
    layout.top = kPlotTop;
    layout.right = kPlotLeft + kPlotWidth;
    layout.bottom = kPlotTop + plotHeight;
    layout.width = layout.right + kMarginRight;
    layout.height = layout.bottom + kMarginBottom;
    const AxisRange& across = ranges[view.across];
    const AxisRange& up = ranges[view.up];
    const double acrossHalf = kPlotWidth / perUnit / 2;
    // Worked out from the clamped height, not from the data's span: a plot raised to the least
    // height shows more units instead of stretching its scale.
    const double upHalf = plotHeight / perUnit / 2;
    layout.across = {across.mid - acrossHalf, across.mid + acrossHalf, layout.left, layout.right};
    // The pixel ends are given bottom first, because y grows downward in SVG while the axis grows
    // upward.
    layout.up = {up.mid - upHalf, up.mid + upHalf, layout.bottom, layout.top};
    layouts.push_back(layout);
  }
  return layouts;
}

namespace {

// Gives the value that sorting would put at index k, without sorting in full; k must be below the
// size. The vector is reordered but keeps its values, so the calls can follow one another in any
// order on the same vector.
double nthValue(std::vector<double>& values, std::size_t k) {
  std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(k), values.end());
  return values[k];
}

}  // namespace

// The first loop finds for each axis the whole extent and that of its bulk, the values near the
// median; the second picks one of the two. They cannot be merged, because the choice for x already
// needs the widest bulk of the three axes. Points left outside the result are the ones that lie
// far out.
std::array<Extent, 3> bulkExtents(const std::vector<Point>& points,
                                  const std::vector<Point>& always) {
  std::array<Extent, 3> whole, bulk;
  std::vector<double> values, deviations;
  double largestBulk = 0.0;
  for (std::size_t axis = 0; axis < 3; ++axis) {
    values.clear();
    for (const Point& p : points) {
      if (drawable(p[axis])) values.push_back(p[axis]);
      whole[axis].add(p[axis]);
    }
    // With three values or fewer, quartiles say nothing about which value is the odd one, so none
    // is set aside.
    if (values.size() < 4) {
      bulk[axis] = whole[axis];
    } else {
      const std::size_t n = values.size();
      const double median = nthValue(values, n / 2);
      // The two indexes lie equally far from the ends: for n = 10 they are 7 and 2, for n = 5 they
      // are 3 and 1.
      const double spread = nthValue(values, n - 1 - (n - 1) / 4) - nthValue(values, (n - 1) / 4);
      deviations.clear();
      for (const double v : values) deviations.push_back(std::fabs(v - median));
      // When more than half of the values are equal, their median deviation is 0, and alone it
      // would expel everything else. For six zeros, 1, 2, 3 and 1000 it is 0, but the quartiles 0
      // and 2 still give a spread of 2, so the larger of the two measures is taken.
      const double deviation =
          std::max(1.4826 * nthValue(deviations, deviations.size() / 2), spread / 1.349);
      for (const double v : values) {
        // The median itself deviates by 0, and with <= it passes even when deviation is 0, so the
        // bulk of an axis is not left empty here.
        if (std::fabs(v - median) <= kBulkDeviations * deviation) bulk[axis].add(v);
      }
    }
    if (bulk[axis].any) largestBulk = std::max(largestBulk, bulk[axis].hi - bulk[axis].lo);
  }
  std::array<Extent, 3> framed;
  for (std::size_t axis = 0; axis < 3; ++axis) {
    // An axis whose whole extent is not much more than the bulk of the views
    // shows in full: only marks far out become pointers.
    const double bulkSpan = bulk[axis].any ? bulk[axis].hi - bulk[axis].lo : 0.0;
    // Measured against the widest bulk of the three axes because the views share one scale: beside
    // an axis 1000 units wide, an axis whose bulk spans 2 can show a value 50 units off at no
    // cost.
    const bool wholeFits =
        whole[axis].hi - whole[axis].lo <= kWholeExtentRatio * std::max(bulkSpan, largestBulk);
    framed[axis] = wholeFits ? whole[axis] : bulk[axis];
    // These points are in the frame however far out they lie, unless they cannot be drawn at all,
    // in which case add() drops them.
    for (const Point& p : always) framed[axis].add(p[axis]);
  }
  return framed;
}

// The edges count as inside, and a positive slack moves each of them outward by that many pixels.
// A NaN fails the comparisons and is outside.
bool inPlot(const ViewLayout& layout, double x, double y, double slack) {
  return x >= layout.left - slack && x <= layout.right + slack && y >= layout.top - slack &&
         y <= layout.bottom + slack;
}

MarkSizes markSizes(const ViewLayout& layout, std::size_t count) {
  // The plot's area shared out among the marks, in square pixels a mark; a count of 0 is taken as
  // 1 to avoid dividing by 0.
  const double room = (layout.right - layout.left) * (layout.bottom - layout.top) /
                      static_cast<double>(std::max<std::size_t>(count, 1));
  const double spacing = std::sqrt(room);
  MarkSizes sizes;
  // In a plot of 560 by 200, one mark has a spacing of 335 and gets the largest sizes, 4 and 26.
  // For 200 marks the spacing is 23.7, the radius 2.6 and the arrow 10.6; for 1000 it is 10.6, and
  // both sizes stop at their least, 2 and 10.
  sizes.radius = std::clamp(spacing / 9, 2.0, 4.0);
  sizes.arrow = std::clamp(spacing * 0.45, 10.0, 26.0);
  return sizes;
}

namespace {

// The grid, its tick labels and the axis names of a view.
std::string gridSvg(const ViewLayout& layout, const ViewKind& view) {
  std::ostringstream out;
  out << "<rect class=\"plot\" x=\"" << pixels(layout.left) << "\" y=\"" << pixels(layout.top)
      << "\" width=\"" << pixels(layout.right - layout.left) << "\" height=\""
      << pixels(layout.bottom - layout.top) << "\"/>\n<g class=\"grid\">\n";
  const Ticks across = ticksOf(layout.across.lo, layout.across.hi, 8);
  for (std::size_t i = 0; i < across.values.size(); ++i) {
    const std::string x = pixels(layout.across.at(across.values[i]));
    out << "<g class=\"tick tick-across\"><line x1=\"" << x << "\" y1=\"" << pixels(layout.top)
        << "\" x2=\"" << x << "\" y2=\"" << pixels(layout.bottom) << "\"/><text x=\"" << x
        << "\" y=\"" << pixels(layout.bottom + 14) << "\" text-anchor=\"middle\">"
        << across.texts[i] << "</text></g>\n";
  }
  // About one line for every 70 pixels, the same density as 8 ticks over a width of 560: 520
  // pixels give 7, while 200 would give 2 and are raised to 3.
  const int upCount = std::max(3, static_cast<int>((layout.bottom - layout.top) / 70));
  const Ticks up = ticksOf(layout.up.lo, layout.up.hi, upCount);
  for (std::size_t i = 0; i < up.values.size(); ++i) {
    const double at = layout.up.at(up.values[i]);
    // The number is kept beside its text because the label's baseline goes 4 pixels lower, which
    // centres the digits on the line.
    const std::string y = pixels(at);
    out << "<g class=\"tick tick-up\"><line x1=\"" << pixels(layout.left) << "\" y1=\"" << y
        << "\" x2=\"" << pixels(layout.right) << "\" y2=\"" << y << "\"/><text x=\""
        << pixels(layout.left - 5) << "\" y=\"" << pixels(at + 4) << "\" text-anchor=\"end\">"
        << up.texts[i] << "</text></g>\n";
  }
  out << "</g>\n";
  const double middleX = (layout.left + layout.right) / 2;
  const double middleY = (layout.top + layout.bottom) / 2;
  out << "<text class=\"axis-name\" x=\"" << pixels(middleX) << "\" y=\""
      << pixels(layout.bottom + 34) << "\" text-anchor=\"middle\">" << kAxisNames[view.across]
      << " (world units) &#8594;</text>\n";
  // The text is turned about its own anchor, so the 18 written inside rotate() must stay equal to
  // the x given here. After the turn its arrow points up the page.
  out << "<text class=\"axis-name\" x=\"" << pixels(18) << "\" y=\"" << pixels(middleY)
      << "\" text-anchor=\"middle\" transform=\"rotate(-90 18 " << pixels(middleY) << ")\">"
      << kAxisNames[view.up] << " (world units) &#8594;</text>\n";
  return out.str();
}

// ---- Labels -----------------------------------------------------------------------

constexpr double kLabelCharWidth = 6.7;  // of the 11px monospaced font, a little more
// The box of a label is estimated from these numbers, since no font can be measured here. They
// belong to the 11px monospace rule for svg.view text in kStyle: if that font changes, these and
// the character width must follow, or labels will overlap on the page.
constexpr double kLabelAscent = 10.5;    // as the browser boxes the text, halo aside
constexpr double kLabelDescent = 3.0;

}  // namespace

// The comparisons are strict, so boxes that only share an edge do not overlap and labels may
// touch.
bool LabelPlacer::Box::overlaps(const Box& other) const {
  return x0 < other.x1 && other.x0 < x1 && y0 < other.y1 && other.y0 < y1;
}

bool LabelPlacer::Segment::crosses(const Box& box) const {
  // The segment clipped to the box grown by radius (Liang-Barsky): it crosses
  // when something of it is left.
  const double dx = x1 - x0, dy = y1 - y0;
  // t0 to t1 is the part of the segment still left, with 0 at its start and 1 at its end. For
  // (0,0) to (100,0) with radius 0 and a box from x 40 to 60 and y -5 to 5, the left side raises
  // t0 to 0.4, the right side lowers t1 to 0.6, and the other two leave them alone: it crosses.
  double t0 = 0.0, t1 = 1.0;
  const double p[4] = {-dx, dx, -dy, dy};
  const double q[4] = {x0 - (box.x0 - radius), (box.x1 + radius) - x0, y0 - (box.y0 - radius),
                       (box.y1 + radius) - y0};
  for (int i = 0; i < 4; ++i) {
    // The segment runs parallel to this side, so it is either beyond it along its whole length or
    // never limited by it. A segment of no length takes this path four times and becomes a test of
    // whether the point lies in the grown box.
    if (p[i] == 0.0) {
      if (q[i] < 0.0) return false;
      continue;
    }
    const double t = q[i] / p[i];
    if (p[i] < 0.0) {
      t0 = std::max(t0, t);
    } else {
      t1 = std::min(t1, t);
    }
    if (t0 > t1) return false;
  }
  return true;
}

void LabelPlacer::blockSegment(double x0, double y0, double x1, double y1, double radius) {
  const Segment segment{x0, y0, x1, y1, radius};
  const Box box = {std::min(x0, x1) - radius, std::min(y0, y1) - radius, std::max(x0, x1) + radius,
                   std::max(y0, y1) + radius};
  // Only the part of a long line inside the plot can meet a label.
  const Box inside = {std::max(box.x0, layout_.left), std::max(box.y0, layout_.top),
                      std::min(box.x1, layout_.right), std::min(box.y1, layout_.bottom)};
  // Stored before the early return below; a segment outside the plot is then listed in no cell,
  // and free() never meets it. The index entered in the cells is that of this last element.
  segments_.push_back(segment);
  if (inside.x0 > inside.x1 || inside.y0 > inside.y1) return;
  // The same size must stand in free(), which looks segments up by the cells computed here.
  constexpr double kCell = 48.0;
  for (int cx = static_cast<int>(inside.x0 / kCell); cx <= static_cast<int>(inside.x1 / kCell);
       ++cx) {
    for (int cy = static_cast<int>(inside.y0 / kCell); cy <= static_cast<int>(inside.y1 / kCell);
         ++cy) {
      const Box cell = {cx * kCell, cy * kCell, (cx + 1) * kCell, (cy + 1) * kCell};
      // A slanted line's bounding box covers many cells that the line does not touch, so only
      // those it crosses are entered, and fewer labels have to be tested against it.
      if (segment.crosses(cell)) segmentCells_[{cx, cy}].push_back(segments_.size() - 1);
    }
  }
}

// A label must lie wholly inside the plot and clear of earlier labels in either mode; avoidMarks =
// false lifts only the ban on covering marks and segments.
bool LabelPlacer::free(const Box& box, bool avoidMarks) const {
  if (box.x0 < layout_.left || box.x1 > layout_.right || box.y0 < layout_.top ||
      box.y1 > layout_.bottom || labels_.collides(box)) {
    return false;
  }
  if (!avoidMarks) return true;
  if (marks_.collides(box)) return false;
  constexpr double kCell = 48.0;
  for (int cx = static_cast<int>(box.x0 / kCell); cx <= static_cast<int>(box.x1 / kCell); ++cx) {
    for (int cy = static_cast<int>(box.y0 / kCell); cy <= static_cast<int>(box.y1 / kCell); ++cy) {
      const auto found = segmentCells_.find({cx, cy});
      if (found == segmentCells_.end()) continue;
      for (const std::size_t index : found->second) {
        // Sharing a cell only makes a segment worth testing; this exact test decides. A long
        // segment can turn up in several cells of one box, which costs a repeated test but does
        // not change the answer.
        if (segments_[index].crosses(box)) return false;
      }
    }
  }
  return true;
}

bool LabelPlacer::place(double px, double py, std::size_t characters, Placed* placed,
                        bool mayCoverMarks) {
  // A label that may cover marks also gets the outer rings, even where leaders are turned off. In
  // the first pass all positions that cover nothing are tried, rings included, before the second
  // pass accepts a covered mark.
  const bool rings = leaders_ || mayCoverMarks;
  return placeAvoiding(true, rings, px, py, characters, placed) ||
         (mayCoverMarks && placeAvoiding(false, rings, px, py, characters, placed));
}

bool LabelPlacer::placeAvoiding(bool avoidMarks, bool rings, double px, double py,
                                std::size_t characters, Placed* placed) {
  // An estimate from the character count: 10 characters are 67 pixels wide.
  const double width = static_cast<double>(characters) * kLabelCharWidth;
  struct Candidate {
    double dx, dy;
    Anchor anchor;
  };
  // Beside the point; then on two rings farther out, in the same order.
  static const Candidate kNear[] = {{8, 4, Anchor::kStart},   {7, -7, Anchor::kStart},
                                    {7, 15, Anchor::kStart},  {-8, 4, Anchor::kEnd},
                                    {-7, -7, Anchor::kEnd},   {-7, 15, Anchor::kEnd},
                                    {0, -9, Anchor::kMiddle}, {0, 18, Anchor::kMiddle}};
  static const Candidate kRing[] = {{1, 0.3, Anchor::kStart},   {0.7, -0.7, Anchor::kStart},
                                    {0.7, 0.9, Anchor::kStart}, {-1, 0.3, Anchor::kEnd},
                                    {-0.7, -0.7, Anchor::kEnd}, {-0.7, 0.9, Anchor::kEnd},
                                    {0, -1, Anchor::kMiddle},   {0, 1.3, Anchor::kMiddle}};
  const auto tryAt = [&](double x, double y, Anchor anchor, bool leader) {
    // x is where the anchor stands, so the box's left edge is x itself, a whole width to the left,
    // or half of one.
    const double x0 = anchor == Anchor::kStart ? x
                      : anchor == Anchor::kEnd ? x - width
                                               : x - width / 2;
    // y is the text's baseline. For a point at (100, 100) and 10 characters, the first candidate
    // writes at (108, 104), with a box from 108 to 175 across and from 93.5 to 107 down.
    const Box box = {x0, y - kLabelAscent, x0 + width, y + kLabelDescent};
    if (!free(box, avoidMarks)) return false;
    // The label is recorded at once, so each later one has to avoid it. Whoever is placed first
    // gets the best spots, and the order of the calls matters. *placed is written only on success.
    labels_.add(box);
    *placed = Placed{
        x, y, anchor, leader, std::clamp(px, box.x0, box.x1), std::clamp(py, box.y0, box.y1)};
    return true;
  };
  // The first position that fits wins, so the order of the table is the order of preference: right
  // of the point, then left, then above and below.
  for (const Candidate& c : kNear) {
    if (tryAt(px + c.dx, py + c.dy, c.anchor, false)) return true;
  }
  if (!rings) return false;
  // The ring's offsets are fractions of the reach: the first candidate lies 26 right and 7.8 down,
  // and in the second round 46 and 13.8. These are far enough from the mark to need a leader.
  for (const double reach : {26.0, 46.0}) {
    for (const Candidate& c : kRing) {
      if (tryAt(px + c.dx * reach, py + c.dy * reach, c.anchor, true)) return true;
    }
  }
  return false;
}

template <typename Visit>
void LabelPlacer::Boxes::forCells(const Box& box, Visit visit) const {
  // add() and collides() both walk the cells through this function, so two overlapping boxes have
  // at least one cell in common and the search need not look beyond the box's own cells. A visit
  // that answers false ends the walk.
  for (int cx = static_cast<int>(box.x0 / kCell); cx <= static_cast<int>(box.x1 / kCell); ++cx) {
    for (int cy = static_cast<int>(box.y0 / kCell); cy <= static_cast<int>(box.y1 / kCell); ++cy) {
      if (!visit(Cell{cx, cy})) return;
    }
  }
}

bool LabelPlacer::Boxes::collides(const Box& box) const {
  bool hit = false;
  forCells(box, [&](const Cell& cell) {
    const auto found = cells_.find(cell);
    if (found == cells_.end()) return true;
    for (const std::size_t index : found->second) {
      if (boxes_[index].overlaps(box)) {
        hit = true;
        return false;
      }
    }
    return true;
  });
  return hit;
}

void LabelPlacer::Boxes::add(const Box& box) {
  // Stored first, so that size() - 1 below is this box's index. A box that spans several cells is
  // entered in each of them.
  boxes_.push_back(box);
  forCells(box, [&](const Cell& cell) {
    cells_[cell].push_back(boxes_.size() - 1);
    return true;
  });
}

// Places the label and writes it in one go; placing reserves its room, so a second call for the
// same text would find that spot taken. An empty answer means that there was no room and nothing
// was reserved.
std::string labelSvg(LabelPlacer& placer, double px, double py, const std::string& text,
                     bool mayCoverMarks) {
  LabelPlacer::Placed placed;
  if (!placer.place(px, py, shownLength(text), &placed, mayCoverMarks)) return "";
  // The start anchor is SVG's default and needs no attribute.
  const char* const anchorText = placed.anchor == LabelPlacer::Anchor::kEnd ? " text-anchor=\"end\""
                                 : placed.anchor == LabelPlacer::Anchor::kMiddle
                                     ? " text-anchor=\"middle\""
                                     : "";
  std::string svg =
      "<g class=\"label-item\" data-x=\"" + pixels(px) + "\" data-y=\"" + pixels(py) + "\">";
  if (placed.leader) {
    // From the mark's edge to the label's box.
    const double dx = placed.leaderX - px, dy = placed.leaderY - py;
    const double length = std::hypot(dx, dy);
    // Leaves 4 pixels free around the mark's centre: for a length of 20 the line starts at 0.2 of
    // the way. At 5 or less it starts at the centre, which also avoids dividing by 0 when the box
    // covers the point.
    const double start = length > 5 ? 4.0 / length : 0.0;
    svg += "<line class=\"leader\" x1=\"" + pixels(px + dx * start) + "\" y1=\"" +
           pixels(py + dy * start) + "\" x2=\"" + pixels(placed.leaderX) + "\" y2=\"" +
           pixels(placed.leaderY) + "\"/>";
  }
  return svg + "<text class=\"label\" x=\"" + pixels(placed.x) + "\" y=\"" + pixels(placed.y) +
         "\"" + anchorText + ">" + htmlText(text) + "</text></g>\n";
}

std::string pointerSvg(LabelPlacer& placer, const ViewLayout& layout, double px, double py,
                       const std::string& text, const std::string& forId) {
  constexpr double kInset = 8.0;
  // The pointer stands at the place in the plot nearest to the mark, 8 pixels in from the edge.
  // For a plot from 70 to 630 and a mark at x = 900, that is 622.
  const double x = std::clamp(px, layout.left + kInset, layout.right - kInset);
  const double y = std::clamp(py, layout.top + kInset, layout.bottom - kInset);
  // A mark already inside that frame has length 0; the least length avoids dividing by 0, and the
  // direction then comes out as (0, 0).
  const double length = std::max(std::hypot(px - x, py - y), 1e-9);
  const double ux = (px - x) / length, uy = (py - y) / length;
  // Blocked before the label is placed, so that the pointer's own label looks for room beside it
  // first.
  placer.block(x, y, 6);
  // A triangle with its tip toward the mark, its base inside the plot.
  const double tipX = x + ux * 7, tipY = y + uy * 7;
  // (-uy, ux) is at right angles to the direction, which gives the two corners of the base. For a
  // mark straight to the right of (622, 100) the tip is (629, 100) and the corners are (619, 105)
  // and (619, 95); 7 pixels of tip stay within the inset of 8.
  const double backX = x - ux * 3, backY = y - uy * 3;
  // The text is escaped here but forId is not, so it must already be fit for an attribute. The
  // title shows the text on hovering even when no label finds room.
  std::string svg = "<g class=\"pointer\" data-for=\"" + forId + "\"><title>" + htmlText(text) +
                    "</title><polygon class=\"pointer-head\" points=\"" + pixels(tipX) + "," +
                    pixels(tipY) + " " + pixels(backX - uy * 5) + "," + pixels(backY + ux * 5) +
                    " " + pixels(backX + uy * 5) + "," + pixels(backY - ux * 5) + "\"/>\n";
  svg += labelSvg(placer, x, y, text, true);
  return svg + "</g>\n";
}

// ---- The page --------------------------------------------------------------------

namespace {

// The class names are those written by the functions here and by the code that draws the marks, so
// renaming one means changing both sides. The white stroke painted under a label's letters keeps
// them readable over lines.
constexpr char kStyle[] =
    R"(body { font-family: sans-serif; color: #000; background: #fff; margin: 1.5em; }
main > p, main > ul { max-width: 60em; }
h1 { font-size: 1.5em; }
h2 { font-size: 1.2em; margin-top: 1.5em; }
.views { display: flex; flex-wrap: wrap; gap: 0 1.5em; align-items: flex-start; }
figure { margin: 1em 0; max-width: 100%; }
figcaption { font-size: 0.9em; max-width: 40em; }
svg.view { display: block; max-width: 100%; height: auto; }
svg.view text { font-family: monospace; font-size: 11px; }
.plot { fill: #fff; stroke: #000; }
.grid line { stroke: #c8c8c8; stroke-width: 1; }
.grid text, .axis-name { fill: #000; }
.label { fill: #000; stroke: #fff; stroke-width: 3px; paint-order: stroke; stroke-linejoin: round; }
.base { fill: #fff; stroke: #0072b2; stroke-width: 2; }
.camera { fill: #d55e00; }
.link { stroke: #555; stroke-width: 1.5; stroke-dasharray: 4 3; }
.direction { stroke: #009e73; stroke-width: 2; }
.direction-head { fill: #009e73; }
.entry { fill: #0072b2; }
.density .cell { fill: #0072b2; stroke: none; }
.dense .entry, .dense .camera { opacity: 0.35; }
.dense .link, .dense .direction, .dense .direction-head { opacity: 0.2; }
.unused { stroke: #d55e00; stroke-width: 2.5; fill: none; }
.cut { fill: #e69f00; stroke: #000; stroke-width: 0.75; }
.origin { stroke: #000; stroke-width: 1.5; }
.leader { stroke: #555; stroke-width: 1; }
.pointer-head { fill: #cc79a7; stroke: #000; stroke-width: 0.75; }
.outlier { fill: none; stroke: #cc79a7; stroke-width: 2; }
ul.legend { list-style: none; padding: 0; }
ul.legend li { margin: 0.2em 0; }
ul.legend svg { vertical-align: middle; margin-right: 0.4em; }
table { border-collapse: collapse; font-size: 0.9em; }
th, td { border: 1px solid #888; padding: 0.15em 0.5em; text-align: left; vertical-align: top; }
td.number { text-align: right; font-family: monospace; }
pre { background: #f4f4f4; padding: 0.6em; overflow-x: auto; }
.error { color: #a3360b; }
.stale { border: 3px solid #a3360b; background: #fff4ef; padding: 0.4em 0.8em; margin: 0.5em 0; }
.stale pre { background: #fff; }
@media print { pre { background: none; } }
)";

}  // namespace

// Leaves body and main open; kPageEnd closes them. The policy forbids scripts, images and anything
// fetched from elsewhere and allows only inline styles, so whatever the page needs must be written
// into it. The title is escaped here and is passed as plain text.
std::string pageStart(const std::string& title) {
  return "<!DOCTYPE html>\n"
         "<html xmlns=\"http://www.w3.org/1999/xhtml\" lang=\"en\">\n"
         "<head>\n"
         "<meta charset=\"utf-8\"/>\n"
         "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; "
         "style-src 'unsafe-inline'\"/>\n"
         "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\"/>\n"
         "<title>" +
         htmlText(title) + "</title>\n<style>\n" + kStyle + "</style>\n</head>\n<body>\n<main>\n";
}

const char kViewsStart[] = "<div class=\"views\">\n";
const char kViewsEnd[] = "</div>\n";

const char kPageEnd[] = "</main>\n</body>\n</html>\n";

std::string findingsHtml(const std::vector<Diagnostic>& findings, const FindingsNotKept& notKept) {
  std::string html;
  // An empty list is not enough for this message: findings that were counted but not kept also
  // mean problems.
  if (findings.empty() && notKept.errors + notKept.warnings == 0) return "<p>No problems.</p>\n";
  if (!findings.empty()) {
    html += "<ul>\n";
    for (const Diagnostic& d : findings) {
      html += std::string("<li") + (d.severity == Severity::kError ? " class=\"error\"" : "") +
              ">" + htmlText(formatDiagnostic(d)) + "</li>\n";
    }
    html += "</ul>\n";
  }
  const std::int64_t left = notKept.errors + notKept.warnings;
  // With 2 errors and 3 warnings not kept it reads "5 more (2 errors, 3 warnings) not listed.",
  // also when the list above is empty.
  if (left > 0) {
    html += "<p>" + std::to_string(left) + " more (" + std::to_string(notKept.errors) +
            " errors, " + std::to_string(notKept.warnings) + " warnings) not listed.</p>\n";
  }
  return html;
}

// The mark and the words are written as they come and have to be finished markup, the mark drawn
// within 34 by 16 units.
std::string legend(const std::vector<LegendItem>& items) {
  std::string list = "<ul class=\"legend\">\n";
  for (const LegendItem& item : items) {
    list += std::string(
                "<li><svg xmlns=\"http://www.w3.org/2000/svg\" width=\"34\" height=\"16\" "
                "viewBox=\"0 0 34 16\" aria-hidden=\"true\">") +
            item.mark + "</svg>" + item.words + "</li>\n";
  }
  return list + "</ul>\n";
}

// The opening of a view's SVG, its title and description, and its grid.
std::string viewStart(const ViewLayout& layout, const ViewKind& view) {
  // The svg element is left open: the caller adds the marks and closes it. The grid is written
  // first because SVG paints in order, so the marks come out on top of it. The clip path made here
  // takes effect only on elements that refer to its id.
  const std::string id = view.id;
  std::ostringstream out;
  out << "<svg xmlns=\"http://www.w3.org/2000/svg\" class=\"view\" id=\"" << id
      << "-view\" width=\"" << pixels(layout.width) << "\" height=\"" << pixels(layout.height)
      << "\" viewBox=\"0 0 " << pixels(layout.width) << " " << pixels(layout.height)
      << "\" role=\"img\" aria-labelledby=\"" << id << "-title " << id
      << "-description\">\n<title id=\"" << id << "-title\">" << view.title
      << "</title>\n<desc id=\"" << id << "-description\">" << view.description << "</desc>\n";
  out << "<defs><clipPath id=\"" << id << "-clip\"><rect x=\"" << pixels(layout.left) << "\" y=\""
      << pixels(layout.top) << "\" width=\"" << pixels(layout.right - layout.left) << "\" height=\""
      << pixels(layout.bottom - layout.top) << "\"/></clipPath></defs>\n";
  out << gridSvg(layout, view);
  return out.str();
}

Density::Density(const ViewLayout& layout, const ViewKind& view, const std::vector<Point>& points)
    : layout_(layout), view_(view) {
  for (const Point& point : points) {
    Cell cell;
    if (!cellOf(point, &cell)) continue;
    // The count is raised before it is compared, so most_ is the fullest cell so far, this point
    // included.
    most_ = std::max(most_, ++counts_[cell]);
  }
}

// floor() matters for a point slightly left of or above the plot, which a slack can let in: a cast
// alone would round -0.5 to 0 and count it in the first cell. *cell is left alone when the answer
// is false.
bool Density::cellOf(const Point& point, Cell* cell) const {
  const double x = layout_.x(point, view_), y = layout_.y(point, view_);
  if (!inPlot(layout_, x, y)) return false;
  *cell = {static_cast<int>(std::floor((x - layout_.left) / kCell)),
           static_cast<int>(std::floor((y - layout_.top) / kCell))};
  return true;
}

// Looks at the point's cell and the eight around it, because two close points may lie on either
// side of a cell's border. The point itself is among those counted, so a sum of 1 means no
// neighbour. A point outside the plot is not called alone.
bool Density::alone(const Point& point) const {
  Cell cell;
  if (!cellOf(point, &cell)) return false;
  std::size_t near = 0;
  for (int dx = -1; dx <= 1; ++dx) {
    for (int dy = -1; dy <= 1; ++dy) {
      const auto found = counts_.find({cell.first + dx, cell.second + dy});
      if (found != counts_.end()) near += found->second;
    }
  }
  return near <= 1;
}

std::string Density::svg() const {
  std::ostringstream out;
  out << "<g class=\"density\">\n";
  // Above 0 as soon as one cell is counted; without any, the loop that divides by it does not run.
  const double top = std::log1p(static_cast<double>(most_));
  for (const auto& [cell, count] : counts_) {
    const double x0 = layout_.left + cell.first * kCell, y0 = layout_.top + cell.second * kCell;
    // The last column and row are cut at the plot's edge, which need not be a multiple of the cell
    // size.
    const double x1 = std::min(x0 + kCell, layout_.right),
                 y1 = std::min(y0 + kCell, layout_.bottom);
    // A lone point a light shade, the fullest cell the darkest.
    const double shade = 0.12 + 0.78 * std::log1p(static_cast<double>(count)) / top;
    // The logarithm keeps sparse cells visible beside full ones: when the fullest holds 100, a
    // single point gets 0.24, 10 points 0.53 and 100 points 0.90. On a linear scale the single
    // point would get 0.13.
    out << "<rect class=\"cell\" x=\"" << pixels(x0) << "\" y=\"" << pixels(y0) << "\" width=\""
        << pixels(x1 - x0) << "\" height=\"" << pixels(y1 - y0) << "\" fill-opacity=\""
        << pixels(shade) << "\"><title>" << count << " in this square</title></rect>\n";
  }
  out << "</g>\n";
  return out.str();
}

// Begins with a blank because it is appended to a sentence. Unlike hiddenLabelsNote it also speaks
// when nothing is hidden, since the shading has to be explained either way.
std::string denseNote(const char* things, std::size_t hidden, std::size_t labels) {
  return std::string(" At this many ") + things +
         " the shading shows how many fall in each square (the darker, the more; hover for "
         "the count), and only those that stand out are labelled: " +
         std::to_string(hidden) + " of " + std::to_string(labels) +
         " labels are left out; hover over a mark for its name.";
}

std::string hiddenLabelsNote(std::size_t hidden, std::size_t labels) {
  // Nothing is said when each label found its place, and the caller can append the answer without
  // a test.
  if (hidden == 0) return "";
  return " " + std::to_string(hidden) + " of " + std::to_string(labels) +
         " labels are left out where they would overlap others: hover over a mark for its name.";
}

}  // namespace svg
}  // namespace kivhost
