// The drawing shared by the host's HTML pages (`run --html`, `check --html`):
// two SVG views of points in world units, from above and from the side, with
// scales chosen from the data, a grid, ticks, labels placed without overlaps,
// and the page around them (one self-contained file: no script, no network).
//
// Seen from above, x runs to the right and z up the page; seen from the side,
// x to the right and y up. Both views of a page share one scale for every axis,
// so that distances read alike in both.
#ifndef KIVCAM_HOST_CORE_SVG_VIEWS_H
#define KIVCAM_HOST_CORE_SVG_VIEWS_H

#include <algorithm>
#include <array>
#include <cstddef>
#include <map>
#include <string>
#include <utility>
#include <vector>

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
  double x(const Point& p, const ViewKind& view) const { return across.at(p[view.across]); }
  double y(const Point& p, const ViewKind& view) const { return up.at(p[view.up]); }
};

// One scale for every axis of both views (so that a unit is as long across as
// up, in both), as large as lets the views fit; each view is as tall as its
// data needs, within bounds, and shows more of its range to fill the plot.
std::vector<ViewLayout> layoutViews(const std::array<Extent, 3>& extents);

// ---- Labels -----------------------------------------------------------------------

// Places labels beside their points without overlaps: each takes the first
// of eight places around its point (right, right above, right below, left...,
// above, below) that is free of other labels and of the marks, and inside the
// plot, or is left out. A grid of cells keeps the search for overlaps short
// however many labels there are.
class LabelPlacer {
 public:
  enum class Anchor { kStart, kMiddle, kEnd };

  explicit LabelPlacer(const ViewLayout& layout) : layout_(layout) {}

  // Keeps labels off the square of half-size radius around (x, y): a mark.
  void block(double x, double y, double radius) {
    marks_.add({x - radius, y - radius, x + radius, y + radius});
  }
  // Keeps labels off the box of the segment from (x0, y0) to (x1, y1).
  void blockSegment(double x0, double y0, double x1, double y1, double radius) {
    marks_.add({std::min(x0, x1) - radius, std::min(y0, y1) - radius, std::max(x0, x1) + radius,
                std::max(y0, y1) + radius});
  }

  // Where the label's text goes, and its anchor; false when no place is free.
  // A label that must be seen may cover marks when nothing else is free, but
  // never another label.
  bool place(double px, double py, std::size_t characters, double* textX, double* textY,
             Anchor* anchor, bool mayCoverMarks = false) {
    return placeAvoiding(true, px, py, characters, textX, textY, anchor) ||
           (mayCoverMarks && placeAvoiding(false, px, py, characters, textX, textY, anchor));
  }

 private:
  struct Box {
    double x0, y0, x1, y1;
    bool overlaps(const Box& other) const;
  };

  bool placeAvoiding(bool avoidMarks, double px, double py, std::size_t characters, double* textX,
                     double* textY, Anchor* anchor);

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
  Boxes labels_;
  Boxes marks_;
};

// The SVG of text as a label beside the point (px, py), placed by placer as
// place() does; "" when no place is free.
std::string labelSvg(LabelPlacer& placer, double px, double py, const std::string& text,
                     bool mayCoverMarks = false);

// ---- The page --------------------------------------------------------------------

// The page's opening, up to its <main>: one file, with its style sheet and no
// script, that loads nothing else.
std::string pageStart(const std::string& title);

extern const char kPageEnd[];

// A legend entry: the SVG of a small picture of the mark, then its words.
struct LegendItem {
  const char* mark;
  const char* words;
};
// The legend of a page's views: each item's picture and words, in order.
std::string legend(const std::vector<LegendItem>& items);

// The opening of a view's SVG, its title and description, and its grid.
std::string viewStart(const ViewLayout& layout, const ViewKind& view);

// The sentence a view's caption gets when labels were left out ("" when none were).
std::string hiddenLabelsNote(std::size_t hidden, std::size_t labels);

}  // namespace svg
}  // namespace kivhost

#endif  // KIVCAM_HOST_CORE_SVG_VIEWS_H
