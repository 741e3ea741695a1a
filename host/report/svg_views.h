// The drawing shared by the host's HTML pages (`run --html`, `check --html`):
// two SVG views of points in world units, from above and from the side, with
// scales chosen from the data, a grid, ticks, labels placed without overlaps,
// and the page around them (one self-contained file: no script, no network).
//
// Seen from above, x runs to the right and z up the page; seen from the side,
// x to the right and y up. Both views of a page share one scale for every axis,
// so that distances read alike in both.
#ifndef KIVCAM_HOST_REPORT_SVG_VIEWS_H
#define KIVCAM_HOST_REPORT_SVG_VIEWS_H

#include <algorithm>
#include <array>
#include <cstddef>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "host/report/diagnostic.h"

namespace kivhost {
namespace svg {

// A position in the SVG's pixels.
std::string pixels(double value);

// "(x, y, z)", each as the tables show a real.
std::string vectorText(double x, double y, double z);

using Point = std::array<double, 3>;  // x, y, z

// Why a point cannot be drawn ("" when it can): the first coordinate that
// is not finite or too large (coordinates beyond 1e300 are listed, not
// drawn: the views' spans and scales then stay finite whatever the data).
std::string undrawableReason(const char* what, const Point& point);

// ---- Scales ----------------------------------------------------------------------

// The extent of the values of one axis; values that cannot be drawn are left out.
struct Extent {
  double lo = 0.0;
  double hi = 0.0;
  bool any = false;
  void add(double value);
};

// A linear map from world units to pixels.
struct Scale {
  double lo = 0.0;  // world value at px0
  double hi = 1.0;  // world value at px1
  double px0 = 0.0;
  double px1 = 1.0;
  double at(double value) const { return px0 + (value - lo) / (hi - lo) * (px1 - px0); }
};

// ---- Views ------------------------------------------------------------------------

struct ViewKind {
  const char* id;
  const char* title;
  const char* description;
  std::size_t across;  // the axis to the right
  std::size_t up;      // the axis up the page
};

// The two views: from above, then from the side.
extern const ViewKind kViews[2];

// The frame of one view in its SVG: where the plot sits and its two scales.
struct ViewLayout {
  double width = 0.0;
  double height = 0.0;
  double left = 0.0, top = 0.0, right = 0.0, bottom = 0.0;  // the plot area
  Scale across;
  Scale up;
  // A point's pixel; one far beyond the plot (which only a pointer shows) is
  // held within kFarthestPixels of it, so that the page's numbers stay short.
  static constexpr double kFarthestPixels = 5e4;
  double x(const Point& p, const ViewKind& view) const {
    return std::clamp(across.at(p[view.across]), left - kFarthestPixels, right + kFarthestPixels);
  }
  double y(const Point& p, const ViewKind& view) const {
    return std::clamp(up.at(p[view.up]), top - kFarthestPixels, bottom + kFarthestPixels);
  }
};

// One scale for every axis of both views (so that a unit is as long across as
// up, in both), as large as lets the views fit; each view is as tall as its
// data needs, within bounds, and shows more of its range to fill the plot.
std::vector<ViewLayout> layoutViews(const std::array<Extent, 3>& extents);

// The extents that frame the bulk of points, axis by axis: the points that
// lie within kBulkDeviations robust standard deviations of the axis's median
// (the median absolute deviation scaled to a normal one, or the quartiles'),
// unless the whole extent is at most kWholeExtentRatio times the bulk's, when
// the whole is framed. Points outside the frame are drawn as pointers at its
// edge (pointerSvg). always: points every view must show in full (the origin).
constexpr double kBulkDeviations = 8.0;
constexpr double kWholeExtentRatio = 2.0;
std::array<Extent, 3> bulkExtents(const std::vector<Point>& points,
                                  const std::vector<Point>& always = {});

// Whether a pixel of a view lies inside its plot (with a margin of slack).
bool inPlot(const ViewLayout& layout, double x, double y, double slack = 0.0);

// The sizes of a view's marks in pixels: from the room each of count marks
// has in the plot, so that a crowded plot gets smaller marks and shorter
// arrows and a sparse one the full size.
struct MarkSizes {
  double radius = 4.0;  // of a point's mark
  double arrow = 26.0;  // length of a direction's arrow
};
MarkSizes markSizes(const ViewLayout& layout, std::size_t count);

// ---- Density ----------------------------------------------------------------------

// A view of more points than this draws their density under the marks, and
// labels only the points that stand out: at thousands of points the marks
// alone make a blob, and their labels a carpet.
constexpr std::size_t kDensePoints = 1000;

// How many points fall in each square cell of a view's plot: drawn as cells
// shaded by their count (on a scale of its logarithm, so that a lone point
// still shows), each with its count for hover.
class Density {
 public:
  static constexpr double kCell = 12.0;  // pixels
  Density(const ViewLayout& layout, const ViewKind& view, const std::vector<Point>& points);
  // The shaded cells, as a <g class="density">.
  std::string svg() const;
  // Whether the point stands alone: its cell and the eight around it hold no
  // other point (a point beyond the plot is left to its pointer).
  bool alone(const Point& point) const;

 private:
  using Cell = std::pair<int, int>;
  bool cellOf(const Point& point, Cell* cell) const;
  const ViewLayout& layout_;
  const ViewKind& view_;
  std::map<Cell, std::size_t> counts_;
  std::size_t most_ = 0;
};

// The words the caption of a dense view adds (in place of hiddenLabelsNote):
// what the shading is, and that hidden of labels are left out.
std::string denseNote(const char* things, std::size_t hidden, std::size_t labels);

// ---- Labels -----------------------------------------------------------------------

// Places labels beside their points without overlaps: each takes the first
// of eight places around its point (right, right above, right below, left...,
// above, below) that is free of other labels, of the marks and of the lines,
// and inside the plot; failing that, the first such place farther out, on two
// rings around the point, joined to it by a leader line; or is left out. A
// grid of cells keeps the search for overlaps short however many labels
// there are.
class LabelPlacer {
 public:
  enum class Anchor { kStart, kMiddle, kEnd };

  // labels: how many the view may place. Labels go on the rings farther out
  // only where they are few (a crowded plot is only cluttered by leader
  // lines), or where they must be seen.
  LabelPlacer(const ViewLayout& layout, std::size_t labels)
      : layout_(layout), leaders_(labels <= kMostWithLeaders) {}
  static constexpr std::size_t kMostWithLeaders = 40;

  // Keeps labels off the square of half-size radius around (x, y): a mark.
  void block(double x, double y, double radius) {
    marks_.add({x - radius, y - radius, x + radius, y + radius});
  }
  // Keeps labels off the segment from (x0, y0) to (x1, y1), radius wide on
  // either side: a line or an arrow.
  void blockSegment(double x0, double y0, double x1, double y1, double radius);

  // Where a label goes: its text's place and anchor, and whether it stands
  // away from its point, with the end of its leader line on its box.
  struct Placed {
    double x = 0.0, y = 0.0;
    Anchor anchor = Anchor::kStart;
    bool leader = false;
    double leaderX = 0.0, leaderY = 0.0;
  };

  // false when no place is free. A label that must be seen may cover marks
  // and lines when nothing else is free, but never another label.
  bool place(double px, double py, std::size_t characters, Placed* placed,
             bool mayCoverMarks = false);

 private:
  struct Box {
    double x0, y0, x1, y1;
    bool overlaps(const Box& other) const;
  };
  struct Segment {
    double x0, y0, x1, y1, radius;
    bool crosses(const Box& box) const;
  };

  bool placeAvoiding(bool avoidMarks, bool rings, double px, double py, std::size_t characters,
                     Placed* placed);
  bool free(const Box& box, bool avoidMarks) const;

  // Boxes, found by the cells of a grid that they cover.
  class Boxes {
   public:
    bool collides(const Box& box) const;
    void add(const Box& box);

   private:
    static constexpr double kCell = 48.0;
    using Cell = std::pair<int, int>;

    template <typename Visit>
    void forCells(const Box& box, Visit visit) const;

    std::vector<Box> boxes_;
    std::map<Cell, std::vector<std::size_t>> cells_;
  };

  const ViewLayout& layout_;
  bool leaders_;
  Boxes labels_;
  Boxes marks_;
  std::vector<Segment> segments_;
  std::map<std::pair<int, int>, std::vector<std::size_t>> segmentCells_;
};

// The SVG of text as a label beside the point (px, py), placed by placer as
// place() does, with its leader line when it stands away; "" when no place is
// free. Each label is a <g class="label-item"> whose data-x and data-y give
// the point it names.
std::string labelSvg(LabelPlacer& placer, double px, double py, const std::string& text,
                     bool mayCoverMarks = false);

// A mark at (px, py) outside the plot, drawn as a pointer at the plot's edge
// toward it, with its label (text) beside it: a <g class="pointer"
// data-for="FOR">, FOR the id of the mark it stands for.
std::string pointerSvg(LabelPlacer& placer, const ViewLayout& layout, double px, double py,
                       const std::string& text, const std::string& forId);

// ---- The page --------------------------------------------------------------------

// The page's opening, up to its <main>: one file, with its style sheet and no
// script, that loads nothing else.
std::string pageStart(const std::string& title);

extern const char kPageEnd[];

// A page's list of findings, each as `check` writes its first line (errors in
// the error colour), and how many more were not kept; "No problems." for none.
std::string findingsHtml(const std::vector<Diagnostic>& findings, const FindingsNotKept& notKept);

// A legend entry: the SVG of a small picture of the mark, then its words.
struct LegendItem {
  const char* mark;
  const char* words;
};
// The legend of a page's views: each item's picture and words, in order.
std::string legend(const std::vector<LegendItem>& items);

// The views of a page go in one row as the page's width allows.
extern const char kViewsStart[];
extern const char kViewsEnd[];

// The opening of a view's SVG, its title and description, and its grid.
std::string viewStart(const ViewLayout& layout, const ViewKind& view);

// The sentence a view's caption gets when labels were left out ("" when none were).
std::string hiddenLabelsNote(std::size_t hidden, std::size_t labels);

}  // namespace svg
}  // namespace kivhost

#endif  // KIVCAM_HOST_REPORT_SVG_VIEWS_H
