/*
 * Builds two self-contained HTML pages with inline SVG, one of replayed camera frames and one of a
 * checked configuration, and writes a page to disk. Both pages take the same path: points that
 * cannot be drawn are set apart with a reason, the others widen one Extent per axis, layoutViews
 * turns the extents into scales, and each view then draws its marks and labels. The extents must
 * be complete before layoutViews runs, and a view's marks must be blocked in its LabelPlacer
 * before the first label is placed. Names and other outside texts pass through htmlText, while
 * shownLength measures the same raw text to reserve its room.
 */
#include "html_page.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <tuple>
#include <utility>

namespace kivhost {
namespace {

// Coordinates of a larger magnitude are listed, not drawn: the views' spans
// and scales then stay finite whatever the data.
constexpr double kLargestDrawn = 1e300;

// ---- Text ----------------------------------------------------------------------

// The length of the well-formed UTF-8 sequence at text[i], or 0 when the byte
// there starts none (overlong forms, surrogates and code points past U+10FFFF
// included). *codePoint receives its value.
std::size_t utf8Sequence(std::string_view text, std::size_t i, unsigned* codePoint) {
  const unsigned char lead = static_cast<unsigned char>(text[i]);
  if (lead < 0x80) {
    *codePoint = lead;
    return 1;
  }
  std::size_t length = 0;
  unsigned value = 0;
  unsigned least = 0;
  // The bytes 80 to C1 and F5 to FF match none of these ranges and give 0, so the caller escapes
  // that single byte and tries again at the next one.
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2, value = lead & 0x1Fu, least = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3, value = lead & 0x0Fu, least = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4, value = lead & 0x07u, least = 0x10000;
  } else {
    return 0;
  }
  // Checked before the loop, which reads text[i + k] without a test of its own.
  if (i + length > text.size()) return 0;
  for (std::size_t k = 1; k < length; ++k) {
    const unsigned char next = static_cast<unsigned char>(text[i + k]);
    if ((next & 0xC0) != 0x80) return 0;
    value = (value << 6) | (next & 0x3Fu);
  }
  // The bits can still spell a forbidden value: ED A0 80 gives 0xD800, a surrogate. On a refusal
  // *codePoint keeps its old value, so a caller must look at the returned length first.
  if (value < least || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return 0;
  *codePoint = value;
  return length;
}

// Characters that HTML text must not hold: controls (C0, DEL, C1) and the
// noncharacters.
bool forbiddenInHtml(unsigned codePoint) {
  // The mask finds the last two code points of every plane: 0x1FFFE and 0x1FFFF both give 0xFFFE
  // under it. Tab and line feed count as forbidden here; htmlText lets them through before it
  // asks, when told to keep line ends.
  return codePoint < 0x20 || (codePoint >= 0x7F && codePoint <= 0x9F) ||
         (codePoint >= 0xFDD0 && codePoint <= 0xFDEF) || (codePoint & 0xFFFEu) == 0xFFFEu;
}

void appendByteEscape(std::string* out, unsigned char byte) {
  static const char kHex[] = "0123456789ABCDEF";
  *out += "\\x";
  *out += kHex[byte >> 4];
  *out += kHex[byte & 15];
}

// Characters a text shows as: one for each code point, four for an escaped
// byte. Labels are set in a monospaced font, so this gives their width.
std::size_t shownLength(std::string_view bytes) {
  // Must make the same choices as htmlText without kept line ends, or the boxes that LabelPlacer
  // reserves would not fit the text drawn. An ampersand counts as 1 although it is written as a
  // reference, a stray byte counts 4, and U+0085, two bytes long, counts 8.
  std::size_t length = 0;
  for (std::size_t i = 0; i < bytes.size();) {
    unsigned codePoint = 0;
    const std::size_t n = utf8Sequence(bytes, i, &codePoint);
    if (n == 0 || forbiddenInHtml(codePoint)) {
      length += 4 * (n == 0 ? 1 : n);
      i += n == 0 ? 1 : n;
    } else {
      length += 1;
      i += n;
    }
  }
  return length;
}

// A real as the tables show it: six significant digits, as `run` prints.
std::string realText(double value) {
  char text[40];
  // The longest results, such as -1.23457e+100, are far shorter than the buffer. Infinities and
  // not-a-number come out as words, which undrawableReason uses in its message.
  std::snprintf(text, sizeof text, "%.6g", value);
  return text;
}

// A position in the SVG's pixels.
std::string pixels(double value) {
  char text[40];
  // Fixed notation, so a coordinate never gets an exponent; two decimals place it to a hundredth
  // of a pixel.
  std::snprintf(text, sizeof text, "%.2f", value);
  return text;
}

std::string vectorText(double x, double y, double z) {
  return "(" + realText(x) + ", " + realText(y) + ", " + realText(z) + ")";
}

bool drawable(double value) {
  return std::isfinite(value) && std::fabs(value) <= kLargestDrawn;
}

// Why a point cannot be drawn ("" when it can): the first coordinate that
// is not finite or too large.
std::string undrawableReason(const char* what, const std::array<double, 3>& point) {
  static const char* const kAxes[] = {"x", "y", "z"};
  for (int axis = 0; axis < 3; ++axis) {
    const double value = point[static_cast<std::size_t>(axis)];
    // The same test as drawable, so a point that gets an empty reason here also counts in each
    // Extent it is added to, and its marks fall within the plot.
    if (std::isfinite(value) && std::fabs(value) <= kLargestDrawn) continue;
    const std::string shown = std::string(kAxes[axis]) + " = " + realText(value);
    // realText is harmless to call on such a value, and naming the axis tells the reader which
    // field of the data to look at: for a y that is infinite the text ends in "(y = inf)".
    if (!std::isfinite(value)) return std::string(what) + " is not finite (" + shown + ")";
    return std::string(what) + " is too far out to draw (" + shown + ", beyond 1e300)";
  }
  return "";
}

// ---- Scales ----------------------------------------------------------------------

// The extent of the values of one axis.
struct Extent {
  double lo = 0.0;
  double hi = 0.0;
  // Tells an extent without values from one that really runs from 0 to 0; rangeOf treats the two
  // differently.
  bool any = false;
  void add(double value) {
    if (!drawable(value)) return;
    // The first value sets both ends. Starting from the default 0 instead would pull the origin
    // into every extent, which checkPage asks for explicitly and runPage does not want.
    lo = any ? std::min(lo, value) : value;
    hi = any ? std::max(hi, value) : value;
    any = true;
  }
};

// The middle and width of the range an axis shows: the extent with a margin;
// a single value gets a range of its own size around it (at least 1), and a
// tiny spread around a large value at least a billionth of it, so that the
// ticks stay distinct numbers.
struct AxisRange {
  double mid = 0.0;
  double span = 2.0;
};

AxisRange rangeOf(const Extent& extent) {
  // With nothing to draw, the default range of -1 to 1 still gives the views a usable scale and
  // grid.
  if (!extent.any) return {};
  const double largest = std::max(std::fabs(extent.lo), std::fabs(extent.hi));
  const double spread = extent.hi - extent.lo;
  AxisRange range;
  // Each end is halved before the sum, so the intermediate result never exceeds the larger end in
  // magnitude.
  range.mid = extent.lo / 2 + extent.hi / 2;
  if (spread == 0.0) {
    // A lone value of 100 gets a span of 20 and is shown from 90 to 110; a lone 0 gets a span of
    // 1, from -0.5 to 0.5.
    range.span = std::max(largest * 0.2, 1.0);
  } else {
    // Values from 0 to 10 get a span of 11.6, a margin of 0.8 on each side. Values of 1e9 and 1e9
    // + 0.1 would get 0.116, so the billionth raises it to 1. The floor of 1e-200 keeps the pixels
    // per unit finite in layoutViews, which divides by the span.
    range.span = std::max({spread * 1.16, largest * 1e-9, 1e-200});
  }
  return range;
}

// A linear map from world units to pixels.
struct Scale {
  double lo = 0.0;  // world value at px0
  double hi = 1.0;  // world value at px1
  double px0 = 0.0;
  double px1 = 1.0;
  // The pixel ends may run downwards, as they do for the up scale: with lo 0, hi 10, px0 216 and
  // px1 16, the value 5 lands at 116. hi must differ from lo, which holds for the scales of
  // layoutViews because their spans are positive.
  double at(double value) const { return px0 + (value - lo) / (hi - lo) * (px1 - px0); }
};

// A round step (1, 2 or 5 times a power of ten) near span / count.
double tickStep(double span, int count) {
  // The span must be above 0, since its logarithm is taken. For a span of 30 and a count of 8, raw
  // is 3.75 and power 1, so f is 3.75 and the step 5; for a span of 10, f is 1.25 and the step 1.
  // An f of 7.5 or more moves on to the next power of ten.
  const double raw = span / count;
  const double power = std::pow(10.0, std::floor(std::log10(raw)));
  const double f = raw / power;
  return power * (f < 1.5 ? 1.0 : f < 3.5 ? 2.0 : f < 7.5 ? 5.0 : 10.0);
}

// The two vectors run in parallel: texts[i] is the label of values[i].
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
  // With largest 100 and step 10 the quotient's logarithm is 1, which gives 3 digits, enough to
  // tell 90 from 100. When both ends are smaller than a step, 0 is the one multiple that can lie
  // between them, so a single digit does. Seventeen digits tell any two doubles apart.
  const int digits =
      largest < step ? 1 : std::clamp(static_cast<int>(std::log10(largest / step)) + 2, 1, 17);
  // Counts whole multiples and multiplies anew each time, so rounding errors do not add up as they
  // would by adding step to value.
  for (double k = std::ceil(lo / step); k <= std::floor(hi / step); k += 1.0) {
    double value = k * step;
    // ceil of a small negative number gives a negative zero, which would be printed as -0; this
    // turns it, and a multiple that rounding left beside zero, into plain 0.
    if (std::fabs(value) < step * 1e-6) value = 0.0;
    // Skips a multiple that rounding leaves no larger than the one before, so the values rise
    // strictly and no grid line is drawn twice.
    if (!ticks.values.empty() && value <= ticks.values.back()) continue;
    char text[40];
    std::snprintf(text, sizeof text, "%.*g", digits, value);
    ticks.values.push_back(value);
    ticks.texts.push_back(text);
    // Tested after the push, so at most 41 ticks come back.
    if (ticks.values.size() > 40) break;  // never more than the view can show
  }
  return ticks;
}

// ---- Views ------------------------------------------------------------------------

using Point = std::array<double, 3>;  // x, y, z

// across and up are indexes into a Point and into the arrays of extents and ranges, so one set of
// drawing functions serves both views. The title and description are written into the page without
// escaping and must be plain markup-free text.
struct ViewKind {
  const char* id;
  const char* title;
  const char* description;
  std::size_t across;  // the axis to the right
  std::size_t up;      // the axis up the page
};

// Both views have x across, and layoutViews relies on it by fitting the width to ranges[0] alone.
// The ids must differ, because they prefix element ids such as top-clip and side-clip within one
// page. The order matters too: the pages pair layouts[i] with kViews[i].
const ViewKind kViews[] = {
    {"top", "Seen from above", "x to the right, z up the page, in world units", 0, 2},
    {"side", "Seen from the side", "x to the right, y up the page, in world units", 0, 1},
};

const char* const kAxisNames[] = {"x", "y", "z"};

// The frame of one view in its SVG: where the plot sits and its two scales.
struct ViewLayout {
  // The size of the whole SVG, which leaves room around the plot area for tick texts and axis
  // names.
  double width = 0.0;
  double height = 0.0;
  double left = 0.0, top = 0.0, right = 0.0, bottom = 0.0;  // the plot area
  Scale across;
  Scale up;
  double x(const Point& p, const ViewKind& view) const { return across.at(p[view.across]); }
  double y(const Point& p, const ViewKind& view) const { return up.at(p[view.up]); }
};

constexpr double kPlotWidth = 680.0;
constexpr double kPlotLeft = 70.0;
constexpr double kPlotTop = 16.0;
constexpr double kMarginRight = 20.0;
constexpr double kMarginBottom = 46.0;
constexpr double kLeastPlotHeight = 200.0;
constexpr double kMostPlotHeight = 520.0;

// One scale for every axis of both views (so that a unit is as long across as
// up, in both), as large as lets the views fit; each view is as tall as its
// data needs, within bounds, and shows more of its range to fill the plot.
std::vector<ViewLayout> layoutViews(const std::array<Extent, 3>& extents) {
  std::array<AxisRange, 3> ranges;
  for (std::size_t axis = 0; axis < 3; ++axis) ranges[axis] = rangeOf(extents[axis]);
  // Pixels per world unit, lowered until each range fits. With spans of 100 in x, 50 in z and 10
  // in y, the width allows 6.8 and the heights 10.4 and 52, so 6.8 is used in both views.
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
    // Half of the world range the plot shows, taken from the final pixel size and not from the
    // data's span. A plot raised to 200 pixels at 6.8 pixels a unit shows about 29.4 units, though
    // its data needed 10; stretching the data instead would break the common scale.
    const double acrossHalf = kPlotWidth / perUnit / 2;
    const double upHalf = plotHeight / perUnit / 2;
    layout.across = {across.mid - acrossHalf, across.mid + acrossHalf, layout.left, layout.right};
    // The pixel ends are given bottom first, because y grows downwards in SVG and larger values
    // belong higher on the page.
    layout.up = {up.mid - upHalf, up.mid + upHalf, layout.bottom, layout.top};
    layouts.push_back(layout);
  }
  return layouts;
}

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
  // About one tick for 70 pixels of height: a plot of 520 asks for 7, and the lowest one of 200
  // would ask for 2 and gets 3. The count is a wish, since tickStep rounds the step.
  const int upCount = std::max(3, static_cast<int>((layout.bottom - layout.top) / 70));
  const Ticks up = ticksOf(layout.up.lo, layout.up.hi, upCount);
  for (std::size_t i = 0; i < up.values.size(); ++i) {
    const double at = layout.up.at(up.values[i]);
    const std::string y = pixels(at);
    // The text's y is its baseline, so 4 pixels below the grid line centres the small digits on
    // it.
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
  // The text is turned about its own anchor, so the numbers in rotate must stay equal to its x and
  // y; changing one without the other would swing the name away from the axis.
  out << "<text class=\"axis-name\" x=\"" << pixels(18) << "\" y=\"" << pixels(middleY)
      << "\" text-anchor=\"middle\" transform=\"rotate(-90 18 " << pixels(middleY) << ")\">"
      << kAxisNames[view.up] << " (world units) &#8594;</text>\n";
  return out.str();
}

// ---- Labels -----------------------------------------------------------------------

constexpr double kLabelCharWidth = 6.7;  // of the 11px monospaced font, a little more
constexpr double kLabelAscent = 10.5;    // as the browser boxes the text, halo aside
constexpr double kLabelDescent = 3.0;

struct Box {
  double x0, y0, x1, y1;
  bool overlaps(const Box& other) const {
    // The comparisons are strict, so boxes that merely touch do not overlap. y0 is the upper edge,
    // as y grows downwards.
    return x0 < other.x1 && other.x0 < x1 && y0 < other.y1 && other.y0 < y1;
  }
};

// Places labels beside their points without overlaps: each takes the first
// of eight places around its point (right, right above, right below, left...,
// above, below) that is free of other labels and of the marks, and inside the
// plot, or is left out. A grid of cells keeps the search for overlaps short
// however many labels there are.
class LabelPlacer {
 public:
  enum class Anchor { kStart, kMiddle, kEnd };

  // Keeps a reference to the layout, which must outlive the placer.
  explicit LabelPlacer(const ViewLayout& layout) : layout_(layout) {}

  // Keeps labels off the square of half-size radius around (x, y): a mark.
  void block(double x, double y, double radius) {
    // Marks are recorded without being checked against labels already placed, so the callers block
    // every mark of the view before they ask for the first place.
    marks_.add({x - radius, y - radius, x + radius, y + radius});
  }
  // Keeps labels off the box of the segment from (x0, y0) to (x1, y1).
  void blockSegment(double x0, double y0, double x1, double y1, double radius) {
    // The segment may run in any direction, hence the min and max. For a slanting one the box also
    // takes in its empty corners, so labels keep further away than the line itself needs.
    marks_.add({std::min(x0, x1) - radius, std::min(y0, y1) - radius, std::max(x0, x1) + radius,
                std::max(y0, y1) + radius});
  }

  // Where the label's text goes, and its anchor; false when no place is free.
  // A label that must be seen may cover marks when nothing else is free, but
  // never another label.
  bool place(double px, double py, std::size_t characters, double* textX, double* textY,
             Anchor* anchor, bool mayCoverMarks = false) {
    // The second search runs when the first has tried all eight places in vain, so a mark is
    // covered as a last resort. A successful search reserves the label's box at once, which makes
    // the order of calls the order of preference among labels.
    return placeAvoiding(true, px, py, characters, textX, textY, anchor) ||
           (mayCoverMarks && placeAvoiding(false, px, py, characters, textX, textY, anchor));
  }

 private:
  bool placeAvoiding(bool avoidMarks, double px, double py, std::size_t characters, double* textX,
                     double* textY, Anchor* anchor) {
    // An estimate from the character count: ten characters take 67 pixels, so a label to the right
    // of its point runs from px + 8 to px + 75.
    const double width = static_cast<double>(characters) * kLabelCharWidth;
    struct Candidate {
      double dx, dy;
      Anchor anchor;
    };
    // Listed in order of preference. dy moves the baseline, so a dy of 4 puts the box from 6.5
    // above the point to 7 below it, about centred. The sideways 7 and 8 clear the squares of
    // half-size 4.5 and 5 that the callers block around points.
    static const Candidate kCandidates[] = {{8, 4, Anchor::kStart},   {7, -7, Anchor::kStart},
                                            {7, 15, Anchor::kStart},  {-8, 4, Anchor::kEnd},
                                            {-7, -7, Anchor::kEnd},   {-7, 15, Anchor::kEnd},
                                            {0, -9, Anchor::kMiddle}, {0, 18, Anchor::kMiddle}};
    for (const Candidate& c : kCandidates) {
      const double x = px + c.dx;
      const double y = py + c.dy;
      // The box needs its left edge, whatever side the text is anchored on: an end anchor has the
      // text's width to its left, a middle anchor half of it.
      const double x0 = c.anchor == Anchor::kStart ? x
                        : c.anchor == Anchor::kEnd ? x - width
                                                   : x - width / 2;
      const Box box = {x0, y - kLabelAscent, x0 + width, y + kLabelDescent};
      // The bounds are tested first, so the grid is searched just for boxes inside the plot.
      // Labels are tested in both searches and marks in the first alone.
      if (box.x0 < layout_.left || box.x1 > layout_.right || box.y0 < layout_.top ||
          box.y1 > layout_.bottom || labels_.collides(box) ||
          (avoidMarks && marks_.collides(box))) {
        continue;
      }
      labels_.add(box);
      *textX = x;
      *textY = y;
      *anchor = c.anchor;
      return true;
    }
    return false;
  }

  // Boxes, found by the cells of a grid that they cover.
  class Boxes {
   public:
    bool collides(const Box& box) const;
    void add(const Box& box);

   private:
    static constexpr double kCell = 48.0;
    using Cell = std::pair<int, int>;

    template <typename Visit>
    void forCells(const Box& box, Visit visit) const {
      // A box from x 90 to 150 covers the columns 1 to 3. The casts cut towards zero, so
      // coordinates between -48 and 48 share cell 0; as the cell number still never falls when the
      // coordinate rises, two overlapping boxes have at least one cell in common.
      for (int cx = static_cast<int>(box.x0 / kCell); cx <= static_cast<int>(box.x1 / kCell);
           ++cx) {
        for (int cy = static_cast<int>(box.y0 / kCell); cy <= static_cast<int>(box.y1 / kCell);
             ++cy) {
          // A visit that answers false ends both loops, which lets collides stop at its first hit.
          if (!visit(Cell{cx, cy})) return;
        }
      }
    }

    // Boxes are added and never removed, so an index into this vector stays valid while it grows.
    std::vector<Box> boxes_;
    // The indexes of the boxes that cover each cell; a box that spans several cells is listed in
    // each of them.
    std::map<Cell, std::vector<std::size_t>> cells_;
  };

  const ViewLayout& layout_;
  // Kept apart from marks_, so that a search can disregard the marks and still respect the labels.
  Boxes labels_;
  Boxes marks_;
};

bool LabelPlacer::Boxes::collides(const Box& box) const {
  bool hit = false;
  forCells(box, [&](const Cell& cell) {
    const auto found = cells_.find(cell);
    if (found == cells_.end()) return true;
    // Sharing a cell just makes a box a candidate; the exact test decides. A box met again in a
    // further cell is tested again, which costs time but changes nothing.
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
  // Pushed before the cells are visited, because size() - 1 is then the new box's index.
  boxes_.push_back(box);
  forCells(box, [&](const Cell& cell) {
    cells_[cell].push_back(boxes_.size() - 1);
    return true;
  });
}

std::string labelSvg(double x, double y, LabelPlacer::Anchor anchor, const std::string& text) {
  // A start anchor needs no attribute, since it is what SVG assumes.
  const char* const anchorText = anchor == LabelPlacer::Anchor::kEnd ? " text-anchor=\"end\""
                                 : anchor == LabelPlacer::Anchor::kMiddle
                                     ? " text-anchor=\"middle\""
                                     : "";
  // Escapes the text itself, so it takes the same raw text that shownLength measured. Escaping it
  // beforehand would show the references as literal characters.
  return "<text class=\"label\" x=\"" + pixels(x) + "\" y=\"" + pixels(y) + "\"" + anchorText +
         ">" + htmlText(text) + "</text>\n";
}

// ---- The page --------------------------------------------------------------------

const char kStyle[] =
    R"(body { font-family: sans-serif; color: #000; background: #fff; margin: 1.5em; }
main { max-width: 60em; }
h1 { font-size: 1.5em; }
h2 { font-size: 1.2em; margin-top: 1.5em; }
figure { margin: 1em 0; }
figcaption { font-size: 0.9em; max-width: 50em; }
svg.view { display: block; }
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
.unused { stroke: #d55e00; stroke-width: 2.5; fill: none; }
.cut { fill: #e69f00; stroke: #000; stroke-width: 0.75; }
.origin { stroke: #000; stroke-width: 1.5; }
ul.legend { list-style: none; padding: 0; }
ul.legend li { margin: 0.2em 0; }
ul.legend svg { vertical-align: middle; margin-right: 0.4em; }
table { border-collapse: collapse; font-size: 0.9em; }
th, td { border: 1px solid #888; padding: 0.15em 0.5em; text-align: left; vertical-align: top; }
td.number { text-align: right; font-family: monospace; }
pre { background: #f4f4f4; padding: 0.6em; overflow-x: auto; }
.error { color: #a3360b; }
@media print { pre { background: none; } }
)";

std::string pageStart(const std::string& title) {
  // The policy lets the page use inline styles and load nothing, so a script, an image or a
  // separate style sheet added to a page would be blocked. The title is escaped here and must come
  // in raw.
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

// Closes the main, body and html elements that pageStart leaves open.
const char kPageEnd[] = "</main>\n</body>\n</html>\n";

// A legend entry: a small picture of the mark, then its words.
std::string legendItem(const std::string& mark, const std::string& words) {
  // Both arguments go into the page as markup, which runLegend uses for its Greek letter. Outside
  // text would have to pass through htmlText first.
  return "<li><svg xmlns=\"http://www.w3.org/2000/svg\" width=\"34\" height=\"16\" "
         "viewBox=\"0 0 34 16\" aria-hidden=\"true\">" +
         mark + "</svg>" + words + "</li>\n";
}

// The opening of a view's SVG, its title and description, and its grid.
std::string viewStart(const ViewLayout& layout, const ViewKind& view) {
  // Leaves the svg element open: runView and checkView add their marks and labels and then close
  // it.
  const std::string id = view.id;
  std::ostringstream out;
  out << "<svg xmlns=\"http://www.w3.org/2000/svg\" class=\"view\" id=\"" << id
      << "-view\" width=\"" << pixels(layout.width) << "\" height=\"" << pixels(layout.height)
      << "\" viewBox=\"0 0 " << pixels(layout.width) << " " << pixels(layout.height)
      << "\" role=\"img\" aria-labelledby=\"" << id << "-title " << id
      << "-description\">\n<title id=\"" << id << "-title\">" << view.title
      << "</title>\n<desc id=\"" << id << "-description\">" << view.description << "</desc>\n";
  // The marks group of the same view refers to this id, so a mark that reaches past the plot, such
  // as an arrow near its edge, is cut at the frame.
  out << "<defs><clipPath id=\"" << id << "-clip\"><rect x=\"" << pixels(layout.left) << "\" y=\""
      << pixels(layout.top) << "\" width=\"" << pixels(layout.right - layout.left) << "\" height=\""
      << pixels(layout.bottom - layout.top) << "\"/></clipPath></defs>\n";
  out << gridSvg(layout, view);
  return out.str();
}

std::string hiddenLabelsNote(std::size_t hidden, std::size_t labels) {
  // Empty when all labels found a place; otherwise it starts with a space, since it follows a
  // finished sentence in the caption.
  if (hidden == 0) return "";
  return " " + std::to_string(hidden) + " of " + std::to_string(labels) +
         " labels are left out where they would overlap others: hover over a mark for its name.";
}

// ---- The run page -----------------------------------------------------------------

constexpr double kArrowLength = 26.0;

// A frame the views can draw.
struct DrawnFrame {
  // Points into the replayed steps given to runPage, which must stay in place while the page is
  // built.
  const ReplayedStep* done;
  Point base;
  Point camera;
  bool direction;     // the view angle is there and finite
  Point heading;      // unit vector of the view direction
  std::string title;  // the frame in words, for hover
};

// The view direction in the ground plane: the view angle as a heading, 0 along
// +z, a quarter turn (pi/2) along +x.
Point headingOf(double angle) {
  // The y part is 0, so in the side view the arrow lies level and shortens with the heading's x
  // part: at an angle of pi/6 it is 13 of its 26 pixels long.
  return {std::sin(angle), 0.0, std::cos(angle)};
}

// The tip of the view direction's arrow from the camera mark; false when the
// frame has no direction or the view shows too little of it.
bool arrowTip(const DrawnFrame& drawn, const ViewLayout& layout, const ViewKind& view, double* tipX,
              double* tipY) {
  // heading may hold not-a-number when direction is false, so it must not be read before this
  // test.
  if (!drawn.direction) return false;
  // On the page, up is minus y; the view shows the heading's part in its plane.
  const double dx = drawn.heading[view.across] * kArrowLength;
  // The arrow has a fixed length in pixels, not in world units, so it looks alike at each scale of
  // the views.
  const double dy = -drawn.heading[view.up] * kArrowLength;
  // Below 4 pixels the arrow would vanish under the camera's dot. This happens in the side view
  // for headings within about 9 degrees of the z axis, forwards or backwards. The bound also keeps
  // the length that frameMarksSvg divides by away from zero.
  if (std::hypot(dx, dy) < 4.0) return false;
  *tipX = layout.x(drawn.camera, view) + dx;
  *tipY = layout.y(drawn.camera, view) + dy;
  return true;
}

std::string frameMarksSvg(const DrawnFrame& drawn, const ViewLayout& layout, const ViewKind& view) {
  // Later shapes cover earlier ones in SVG, so the link and the arrow are written first, then the
  // base square, and the camera's dot on top. The group's id carries the frame number, and its
  // title gives the text shown on hovering.
  const double bx = layout.x(drawn.base, view), by = layout.y(drawn.base, view);
  const double cx = layout.x(drawn.camera, view), cy = layout.y(drawn.camera, view);
  std::ostringstream out;
  out << "<g class=\"frame\" id=\"" << view.id << "-frame-" << drawn.done->frame.number
      << "\"><title>" << htmlText(drawn.title) << "</title>";
  out << "<line class=\"link\" x1=\"" << pixels(bx) << "\" y1=\"" << pixels(by) << "\" x2=\""
      << pixels(cx) << "\" y2=\"" << pixels(cy) << "\"/>";
  double tipX = 0, tipY = 0;
  if (arrowTip(drawn, layout, view, &tipX, &tipY)) {
    const double length = std::hypot(tipX - cx, tipY - cy);
    // (ux, uy) points from the camera to the tip and (-uy, ux) across it. For an arrow 26 pixels
    // to the right the shaft ends after 19, where the head begins, with its two back corners 4
    // pixels above and below. Ending the shaft there keeps it from blunting the tip.
    const double ux = (tipX - cx) / length, uy = (tipY - cy) / length;
    const double backX = tipX - ux * 7, backY = tipY - uy * 7;
    out << "<line class=\"direction\" x1=\"" << pixels(cx) << "\" y1=\"" << pixels(cy) << "\" x2=\""
        << pixels(backX) << "\" y2=\"" << pixels(backY) << "\"/>";
    out << "<polygon class=\"direction-head\" points=\"" << pixels(tipX) << "," << pixels(tipY)
        << " " << pixels(backX - uy * 4) << "," << pixels(backY + ux * 4) << " "
        << pixels(backX + uy * 4) << "," << pixels(backY - ux * 4) << "\"/>";
  }
  out << "<rect class=\"base\" x=\"" << pixels(bx - 3.5) << "\" y=\"" << pixels(by - 3.5)
      << "\" width=\"7\" height=\"7\"/>";
  out << "<circle class=\"camera\" cx=\"" << pixels(cx) << "\" cy=\"" << pixels(cy)
      << "\" r=\"4\"/></g>\n";
  return out.str();
}

// "Red Car (frame 3)", "Red Car (frames 1, 2, 8)": frames drawn at one place
// share one label.
std::string frameLabel(const std::string& object, const std::vector<int>& numbers) {
  std::string text = object.empty() ? std::string("(empty name)") : object;
  text += numbers.size() == 1 ? " (frame " : " (frames ";
  // At most six numbers are written out: frames 1 to 8 at one place give "(frames 1, 2, 3, 4, 5, 6
  // and 2 more)". numbers must not be empty, which runView ensures by adding a frame to each group
  // it creates.
  const std::size_t shown = std::min<std::size_t>(numbers.size(), 6);
  for (std::size_t i = 0; i < shown; ++i) {
    text += (i == 0 ? "" : ", ") + std::to_string(numbers[i]);
  }
  if (shown < numbers.size()) text += " and " + std::to_string(numbers.size() - shown) + " more";
  return text + ")";
}

std::string runView(const std::vector<DrawnFrame>& frames, const ViewLayout& layout,
                    const ViewKind& view) {
  std::ostringstream out;
  out << "<figure>\n" << viewStart(layout, view);
  out << "<g class=\"marks\" clip-path=\"url(#" << view.id << "-clip)\">\n";
  for (const DrawnFrame& drawn : frames) out << frameMarksSvg(drawn, layout, view);
  // Labels follow the marks in a group of their own, so they are drawn over them and are not
  // clipped; LabelPlacer keeps their estimated boxes inside the plot.
  out << "</g>\n<g class=\"labels\">\n";
  // Frames of one object whose camera sits at the same pixel share a label.
  std::map<std::tuple<std::string, long long, long long>, std::size_t> groupOf;
  std::vector<std::pair<const DrawnFrame*, std::vector<int>>> groups;
  for (const DrawnFrame& drawn : frames) {
    // Positions are doubled before rounding, so they match in steps of half a pixel: 100.1 and
    // 100.2 both give 200, and 100.3 gives 201. The groups are made anew for each view, as two
    // cameras may coincide from above and not from the side.
    const auto key =
        std::make_tuple(drawn.done->frame.object, std::llround(layout.x(drawn.camera, view) * 2),
                        std::llround(layout.y(drawn.camera, view) * 2));
    // For a new key the stored value is the index that the push_back below is about to fill; for a
    // known key emplace leaves the old index in place. The map merely finds groups, while the
    // vector keeps them in order of first appearance, which is also the order in which their
    // labels are placed.
    const auto found = groupOf.emplace(key, groups.size());
    if (found.second) groups.push_back({&drawn, {}});
    groups[found.first->second].second.push_back(drawn.done->frame.number);
  }
  LabelPlacer placer(layout);
  for (const DrawnFrame& drawn : frames) {
    const double cx = layout.x(drawn.camera, view), cy = layout.y(drawn.camera, view);
    // The half-size of 5 is a little more than the 3.5 and 4 pixels that the marks reach from
    // their centres.
    placer.block(layout.x(drawn.base, view), layout.y(drawn.base, view), 5);
    placer.block(cx, cy, 5);
    double tipX = 0, tipY = 0;
    if (arrowTip(drawn, layout, view, &tipX, &tipY)) placer.blockSegment(cx, cy, tipX, tipY, 3);
  }
  std::size_t hidden = 0;
  for (const auto& group : groups) {
    const std::string text = frameLabel(group.first->done->frame.object, group.second);
    double x = 0, y = 0;
    LabelPlacer::Anchor end = LabelPlacer::Anchor::kStart;
    // The group's first frame gives the position for the shared label. A group without a free
    // place is counted as hidden, and its frames can still be identified by the title of their
    // marks.
    if (placer.place(layout.x(group.first->camera, view), layout.y(group.first->camera, view),
                     shownLength(text), &x, &y, &end)) {
      out << labelSvg(x, y, end, text);
    } else {
      ++hidden;
    }
  }
  out << "</g>\n</svg>\n<figcaption>" << view.title << ": " << view.description << "."
      << hiddenLabelsNote(hidden, groups.size()) << "</figcaption>\n</figure>\n";
  return out.str();
}

std::string runLegend() {
  // The samples use the classes of frameMarksSvg, so a change of colour in kStyle reaches both,
  // but the shapes and sizes are repeated here and must be changed along with the marks.
  return "<ul class=\"legend\">\n" +
         legendItem("<rect class=\"base\" x=\"13.5\" y=\"4.5\" width=\"7\" height=\"7\"/>",
                    "base point (the base vector the host passed)") +
         legendItem("<circle class=\"camera\" cx=\"17\" cy=\"8\" r=\"4\"/>",
                    "camera position (what the camera wrote back)") +
         legendItem("<line class=\"link\" x1=\"2\" y1=\"8\" x2=\"32\" y2=\"8\"/>",
                    "the line from the base point to the camera") +
         legendItem(
             "<line class=\"direction\" x1=\"2\" y1=\"8\" x2=\"25\" y2=\"8\"/>"
             "<polygon class=\"direction-head\" points=\"32,8 25,4 25,12\"/>",
             "view direction: the view angle as a heading in the ground plane, 0 along "
             "+z, a quarter turn (&#960;/2 rad) along +x; from the side only its x part "
             "shows") +
         "</ul>\n";
}

// ---- The check page -------------------------------------------------------------

// An entry of the configuration as the check page shows it.
struct ShownEntry {
  // Points into the ConfigCheck given to checkPage, which must outlive the page's building.
  const CheckedEntry* entry;
  std::size_t index;  // in the table, from 0
  bool unused;        // duplicate or empty name: the camera never uses it
  std::string status;
  std::string undrawable;  // why it is not drawn, or ""
  double distance = 0.0;   // from the middle of the others, for the labels' order
};

std::string entryName(const CheckedEntry& entry) {
  return entry.name.empty() ? std::string("(empty name)") : entry.name;
}

std::string entryMarkSvg(const ShownEntry& shown, const ViewLayout& layout, const ViewKind& view) {
  const CheckedEntry& e = *shown.entry;
  const Point p = {e.x, e.y, e.z};
  const double x = layout.x(p, view), y = layout.y(p, view);
  std::ostringstream out;
  // The id counts from 1, as the first column of the Entries table does, so entry 3 of the table
  // is top-entry-3 and side-entry-3 in the views.
  out << "<g class=\"entry-mark\" id=\"" << view.id << "-entry-" << shown.index + 1 << "\"><title>"
      << htmlText(entryName(e) + " (line " + std::to_string(e.line) + "): offset " +
                  vectorText(e.x, e.y, e.z) + "; " + shown.status)
      << "</title>";
  // unused is tested first, so an entry that is both a duplicate and cut gets the cross and not
  // the triangle.
  if (shown.unused) {
    out << "<path class=\"unused\" d=\"M" << pixels(x - 4) << "," << pixels(y - 4) << " L"
        << pixels(x + 4) << "," << pixels(y + 4) << " M" << pixels(x - 4) << "," << pixels(y + 4)
        << " L" << pixels(x + 4) << "," << pixels(y - 4) << "\"/>";
  } else if (e.cut) {
    out << "<polygon class=\"cut\" points=\"" << pixels(x) << "," << pixels(y - 5) << " "
        << pixels(x + 4.5) << "," << pixels(y + 3.5) << " " << pixels(x - 4.5) << ","
        << pixels(y + 3.5) << "\"/>";
  } else {
    out << "<circle class=\"entry\" cx=\"" << pixels(x) << "\" cy=\"" << pixels(y)
        << "\" r=\"3.5\"/>";
  }
  out << "</g>\n";
  return out.str();
}

std::string originSvg(const ViewLayout& layout, const ViewKind& view) {
  // checkPage adds 0 to each extent, so this point lies within both plots.
  const Point origin = {0.0, 0.0, 0.0};
  const double x = layout.x(origin, view), y = layout.y(origin, view);
  return "<g class=\"origin-mark\" id=\"" + std::string(view.id) +
         "-origin\"><title>the origin: the object's own point, where every offset starts</title>"
         "<path class=\"origin\" d=\"M" +
         pixels(x - 8) + "," + pixels(y) + " L" + pixels(x + 8) + "," + pixels(y) + " M" +
         pixels(x) + "," + pixels(y - 8) + " L" + pixels(x) + "," + pixels(y + 8) + "\"/></g>\n";
}

std::string checkView(const std::vector<const ShownEntry*>& drawn, const ViewLayout& layout,
                      const ViewKind& view) {
  std::ostringstream out;
  out << "<figure>\n" << viewStart(layout, view);
  out << "<g class=\"marks\" clip-path=\"url(#" << view.id << "-clip)\">\n"
      << originSvg(layout, view);
  // Marks that must be seen go on top of the others.
  for (const ShownEntry* shown : drawn) {
    if (!shown->unused && !shown->entry->cut) out << entryMarkSvg(*shown, layout, view);
  }
  for (const ShownEntry* shown : drawn) {
    if (shown->unused || shown->entry->cut) out << entryMarkSvg(*shown, layout, view);
  }
  out << "</g>\n<g class=\"labels\">\n";
  // Labels go first to what stands out: entries never used or with a cut
  // name, then those far from the middle of the others.
  std::vector<const ShownEntry*> order = drawn;
  const auto marked = [](const ShownEntry* e) { return e->unused || e->entry->cut; };
  // Marked entries come first, and within both kinds the larger distance. Entries at equal
  // distance keep the table's order, so the same configuration gives the same page. The distances
  // must be numbers for the comparison to be a valid order, which holds as undrawable entries are
  // not in the list.
  std::stable_sort(order.begin(), order.end(), [&](const ShownEntry* a, const ShownEntry* b) {
    if (marked(a) != marked(b)) return marked(a);
    return a->distance > b->distance;
  });
  LabelPlacer placer(layout);
  // The 8 matches the arms of the cross in originSvg, so no ordinary label covers it.
  placer.block(layout.x({0, 0, 0}, view), layout.y({0, 0, 0}, view), 8);
  for (const ShownEntry* shown : drawn) {
    const Point p = {shown->entry->x, shown->entry->y, shown->entry->z};
    placer.block(layout.x(p, view), layout.y(p, view), 4.5);
  }
  std::size_t hidden = 0;
  for (const ShownEntry* shown : order) {
    const CheckedEntry& e = *shown->entry;
    const Point p = {e.x, e.y, e.z};
    const std::string text = entryName(e);
    double x = 0, y = 0;
    LabelPlacer::Anchor end = LabelPlacer::Anchor::kStart;
    // The last argument lets the marked entries cover a mark when nothing else is free; the others
    // are left out instead and counted for the caption.
    if (placer.place(layout.x(p, view), layout.y(p, view), shownLength(text), &x, &y, &end,
                     shown->unused || shown->entry->cut)) {
      out << labelSvg(x, y, end, text);
    } else {
      ++hidden;
    }
  }
  out << "</g>\n</svg>\n<figcaption>" << view.title << ": " << view.description
      << "; each offset from the origin (the cross)." << hiddenLabelsNote(hidden, drawn.size())
      << "</figcaption>\n</figure>\n";
  return out.str();
}

std::string checkLegend() {
  // As in runLegend, the classes are those of the real marks, while the shapes are written out
  // again and have to follow entryMarkSvg and originSvg.
  return "<ul class=\"legend\">\n" +
         legendItem("<path class=\"origin\" d=\"M9,8 L25,8 M17,0 L17,16\"/>",
                    "the origin, where every offset starts") +
         legendItem("<circle class=\"entry\" cx=\"17\" cy=\"8\" r=\"3.5\"/>",
                    "an entry's offset (x, y, z of its record)") +
         legendItem("<polygon class=\"cut\" points=\"17,3 21.5,11.5 12.5,11.5\"/>",
                    "an entry whose name is longer than 47 bytes: the camera keeps the first 47, "
                    "so only an object whose name begins with them uses it") +
         legendItem("<path class=\"unused\" d=\"M13,4 L21,12 M13,12 L21,4\"/>",
                    "an entry the camera never uses: a duplicate name (the first entry of a name "
                    "wins) or an empty one") +
         "</ul>\n";
}

// The median of values (which it reorders); 0 for none.
double median(std::vector<double> values) {
  if (values.empty()) return 0.0;
  // For an even count this is the upper of the two middle values: 1, 2, 3 and 10 give 3. The
  // vector is a copy, so the caller's order is not disturbed.
  const auto middle = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
  // Puts in the middle place the value a full sort would put there, without sorting the rest.
  std::nth_element(values.begin(), middle, values.end());
  return *middle;
}

}  // namespace

std::string htmlText(std::string_view bytes, bool keepLineEnds) {
  std::string out;
  // Leaves an eighth more room for references and escapes; the string still grows if that is too
  // little.
  out.reserve(bytes.size() + bytes.size() / 8);
  for (std::size_t i = 0; i < bytes.size();) {
    unsigned codePoint = 0;
    const std::size_t n = utf8Sequence(bytes, i, &codePoint);
    // Just one byte is given up, and reading resumes at the next, so a sequence cut short does not
    // swallow the character after it: FF 41 becomes \xFF followed by A.
    if (n == 0) {
      appendByteEscape(&out, static_cast<unsigned char>(bytes[i]));
      ++i;
      continue;
    }
    // Must come before the forbidden test, which would escape both characters. A carriage return
    // gets no exception and is shown as \x0D even when line ends are kept.
    if (keepLineEnds && (codePoint == '\n' || codePoint == '\t')) {
      out += static_cast<char>(codePoint);
    } else if (forbiddenInHtml(codePoint)) {
      // A well-formed but forbidden character is shown by its bytes, not its code point: U+0085
      // becomes \xC2\x85.
      for (std::size_t k = 0; k < n; ++k) {
        appendByteEscape(&out, static_cast<unsigned char>(bytes[i + k]));
      }
    } else if (codePoint == '&') {
      out += "&amp;";
    } else if (codePoint == '<') {
      out += "&lt;";
    } else if (codePoint == '>') {
      out += "&gt;";
    } else if (codePoint == '"') {
      out += "&quot;";
    } else if (codePoint == '\'') {
      out += "&#39;";
    } else {
      // Copies the character's original bytes, all n of them, so text beyond ASCII arrives
      // unchanged.
      out.append(bytes.data() + i, n);
    }
    i += n;
  }
  return out;
}

std::string runPage(const std::vector<ReplayedStep>& replayed, const RunPageSource& source) {
  std::vector<DrawnFrame> frames;
  std::vector<std::pair<const Frame*, std::string>> notDrawn;
  std::array<Extent, 3> extents;
  std::size_t frameCount = 0;
  for (const ReplayedStep& done : replayed) {
    // Steps of other kinds are not counted, so frameCount equals the drawn and the undrawn frames
    // together. They still reach writeFrameTable below, which gets the whole list.
    if (done.step.kind != SessionStep::Kind::kView) continue;
    ++frameCount;
    const Frame& frame = done.frame;
    const Point base = {done.step.base.x, done.step.base.y, done.step.base.z};
    const Point camera = {frame.position.x, frame.position.y, frame.position.z};
    std::string reason;
    // The first reason that applies is the one reported. The position is judged last, so its
    // numbers are not examined for a frame in which the camera was not placed or wrote none.
    if (!frame.placed) {
      reason =
          "the camera has no entry of this name and left the frame to the host's fallback "
          "camera (HostFallback answered " +
          std::to_string(frame.answer) + ")";
    } else if (!frame.positionWritten) {
      reason = "the camera wrote no position";
    } else {
      reason = undrawableReason("the camera position", camera);
      if (reason.empty()) reason = undrawableReason("the base point", base);
    }
    if (!reason.empty()) {
      notDrawn.push_back({&frame, reason});
      continue;
    }
    // The direction needs a finite angle besides an applied view. A frame with an applied but
    // infinite angle is still drawn, without an arrow, and its title shows the angle as it is.
    DrawnFrame drawn{&done,
                     base,
                     camera,
                     frame.viewApplied && std::isfinite(frame.viewAngle),
                     headingOf(frame.viewAngle),
                     ""};
    drawn.title = (frame.object.empty() ? std::string("(empty name)") : frame.object) + ", frame " +
                  std::to_string(frame.number) + ": base " + vectorText(base[0], base[1], base[2]) +
                  ", camera " + vectorText(camera[0], camera[1], camera[2]) + ", view angle " +
                  (frame.viewApplied ? realText(frame.viewAngle) + " rad" : "not given");
    for (std::size_t axis = 0; axis < 3; ++axis) {
      // Both points count, so the line between them also lies within the plot.
      extents[axis].add(base[axis]);
      extents[axis].add(camera[axis]);
    }
    frames.push_back(std::move(drawn));
  }

  std::ostringstream page;
  page << pageStart("KivCam placements: " + source.session);
  // The outside texts are escaped here one by one, while pageStart escapes its title itself.
  page << "<h1>KivCam placements</h1>\n<p>Session <code>" << htmlText(source.session)
       << "</code>, game folder <code>" << htmlText(source.root) << "</code>, module <code>"
       << htmlText(source.module) << "</code>: " << frameCount
       << (frameCount == 1 ? " frame, " : " frames, ") << frames.size() << " drawn, "
       << notDrawn.size() << " not drawn.</p>\n";
  page << runLegend();
  // Runs after the loop, since one late frame can change the scale of both views.
  const std::vector<ViewLayout> layouts = layoutViews(extents);
  for (std::size_t i = 0; i < layouts.size(); ++i) page << runView(frames, layouts[i], kViews[i]);

  page << "<h2 id=\"not-drawn\">Frames not drawn</h2>\n";
  if (notDrawn.empty()) {
    page << "<p>None: every frame is drawn.</p>\n";
  } else {
    page << "<table>\n<thead><tr><th>frame</th><th>object</th><th>why it is not drawn</th>"
            "</tr></thead>\n<tbody>\n";
    for (const auto& item : notDrawn) {
      page << "<tr><td class=\"number\">" << item.first->number << "</td><td>"
           << htmlText(item.first->object) << "</td><td>" << htmlText(item.second)
           << "</td></tr>\n";
    }
    page << "</tbody>\n</table>\n";
  }
  // The table is written to a string first, so that object names in it can be escaped as a whole.
  // Line ends are kept, because the rows inside the pre element depend on them.
  std::ostringstream table;
  writeFrameTable(table, replayed);
  page << "<h2 id=\"frames\">Frame table</h2>\n<pre>" << htmlText(table.str(), true) << "</pre>\n";
  page << kPageEnd;
  return page.str();
}

std::string checkPage(const ConfigCheck& check) {
  std::vector<ShownEntry> shown;
  shown.reserve(check.entries.size());
  for (std::size_t i = 0; i < check.entries.size(); ++i) {
    const CheckedEntry& e = check.entries[i];
    ShownEntry s{&e, i, false, "", "", 0.0};
    // firstLineOfName is 0 unless an earlier entry has the same name. This case goes first: a
    // duplicate is not used whether or not it was cut, and the text then mentions the cut as well.
    // The plain cut case comes last, as such an entry is still in use.
    if (e.firstLineOfName != 0) {
      s.unused = true;
      s.status = "never used: the entry at line " + std::to_string(e.firstLineOfName) +
                 " has the same name" + (e.cut ? " (as cut to 47 bytes)" : "") + " and comes first";
    } else if (e.name.empty()) {
      s.unused = true;
      s.status = "never used: its name is empty";
    } else if (e.cut) {
      s.status = "used for objects whose name begins with these 47 bytes: the name was cut";
    } else {
      s.status = "used";
    }
    // Independent of the status: an entry may be in use and still have an offset that cannot be
    // drawn, and the table then gives both.
    s.undrawable = undrawableReason("the offset", {e.x, e.y, e.z});
    shown.push_back(std::move(s));
  }
  // The middle of the offsets, so that labels go first to those far from it.
  std::array<std::vector<double>, 3> coordinates;
  for (const ShownEntry& s : shown) {
    if (!s.undrawable.empty()) continue;
    coordinates[0].push_back(s.entry->x);
    coordinates[1].push_back(s.entry->y);
    coordinates[2].push_back(s.entry->z);
  }
  // A median moves little for a few far entries, so these keep a large distance and get their
  // labels early. Of the offsets 1, 2, 3 and 1000 it takes 3, where the mean would be about 250.
  // Without drawable entries it is 0.
  const Point middle = {median(coordinates[0]), median(coordinates[1]), median(coordinates[2])};
  std::vector<const ShownEntry*> drawn;
  std::array<Extent, 3> extents;
  for (Extent& extent : extents) extent.add(0.0);  // the origin is always in sight
  for (ShownEntry& s : shown) {
    if (!s.undrawable.empty()) continue;
    const CheckedEntry& e = *s.entry;
    s.distance =
        std::hypot(e.x / 2 - middle[0] / 2, e.y / 2 - middle[1] / 2, e.z / 2 - middle[2] / 2);
    extents[0].add(e.x);
    extents[1].add(e.y);
    extents[2].add(e.z);
    // Points into shown, so shown must not grow from here on.
    drawn.push_back(&s);
  }

  std::ostringstream page;
  page << pageStart("KivCam configuration: " + check.file);
  // The substr drops the file name and the two characters after it, because the name is already
  // written in front. It counts on checkSummary opening its text that way; a summary shorter than
  // that would make substr throw.
  page << "<h1>KivCam configuration</h1>\n<p><code>" << htmlText(check.file)
       << "</code>: " << htmlText(checkSummary(check).substr(check.file.size() + 2)) << ". "
       << shown.size() << (shown.size() == 1 ? " entry" : " entries") << " with a record, "
       << drawn.size() << " drawn.</p>\n";
  page << checkLegend();
  const std::vector<ViewLayout> layouts = layoutViews(extents);
  for (std::size_t i = 0; i < layouts.size(); ++i) page << checkView(drawn, layouts[i], kViews[i]);

  page << "<h2 id=\"findings\">Findings</h2>\n";
  if (check.diagnostics.empty()) {
    page << "<p>No problems.</p>\n";
  } else {
    page << "<ul>\n";
    for (const Diagnostic& d : check.diagnostics) {
      page << "<li" << (d.severity == Severity::kError ? " class=\"error\"" : "") << ">"
           << htmlText(formatDiagnostic(d)) << "</li>\n";
    }
    page << "</ul>\n";
  }

  page << "<h2 id=\"entries\">Entries</h2>\n";
  if (shown.empty()) {
    page << "<p>No record wrote an entry of the camera's table.</p>\n";
  } else {
    page << "<table>\n<thead><tr><th>entry</th><th>line</th><th>name</th><th>x</th><th>y</th>"
            "<th>z</th><th>what the camera does with it</th></tr></thead>\n<tbody>\n";
    // Goes through shown and not drawn, so entries missing from the views appear here, with the
    // reason after their status.
    for (const ShownEntry& s : shown) {
      const CheckedEntry& e = *s.entry;
      page << "<tr><td class=\"number\">" << s.index + 1 << "</td><td class=\"number\">" << e.line
           << "</td><td>" << htmlText(entryName(e)) << "</td><td class=\"number\">" << realText(e.x)
           << "</td><td class=\"number\">" << realText(e.y) << "</td><td class=\"number\">"
           << realText(e.z) << "</td><td" << (s.unused ? " class=\"error\"" : "") << ">"
           << htmlText(s.status + (s.undrawable.empty() ? "" : "; not drawn: " + s.undrawable))
           << "</td></tr>\n";
    }
    page << "</tbody>\n</table>\n";
  }
  // Both counts are made signed before the subtraction; with unsigned ones, more entries than
  // tableEntries would wrap to a huge number instead of a negative one. A table of 10 with 7
  // entries shown leaves 3.
  const std::int64_t unwritten =
      static_cast<std::int64_t>(check.tableEntries) - static_cast<std::int64_t>(shown.size());
  if (unwritten > 0) {
    page << "<p class=\"error\">The table's other " << unwritten
         << (unwritten == 1 ? " entry has" : " entries have")
         << " no record: an empty name and a zero offset, never used.</p>\n";
  }
  page << kPageEnd;
  return page.str();
}

bool writePageFile(const std::string& path, const std::string& text, std::string* error) {
  // Binary mode writes the line ends as they are on each platform, and trunc empties a page
  // already at this path, even if the writing then fails.
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) {
    *error = "cannot write the page to " + path;
    return false;
  }
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
  // Closed before the check, because close writes out what is still buffered. Left to the
  // destructor, a failure of that last part would go unreported. On failure the partly written
  // file stays on disk, and on success *error is not touched.
  out.close();
  if (!out) {
    *error = "cannot write the page to " + path + " (the disk may be full)";
    return false;
  }
  return true;
}

}  // namespace kivhost
