/*
 * Builds the page as one string, in passes over a vector of ShownEntry that follows the table's
 * order. Status and outlier texts come first, then a median for each axis, then each drawable
 * entry's distance from those medians; each pass uses what the earlier ones stored. Pointers to
 * the drawable entries then go to checkView, once for each layout, which writes the marks and
 * after them the labels that have to fit around them. The findings and the table follow, and the
 * table also lists the entries that could not be drawn.
 */
#include "host/check/check_page.h"

#include <algorithm>
#include <cmath>
#include <sstream>
#include <utility>

#include "host/report/html_text.h"
#include "host/report/svg_views.h"
#include "host/text/text_format.h"

namespace kivhost {
namespace {

using namespace svg;

// An entry of the configuration as the check page shows it.
struct ShownEntry {
  // Borrowed from the ConfigCheck's entries, so it holds only as long as that check lives
  // unchanged.
  const CheckedEntry* entry;
  // Shown as index + 1 in the mark's id and in the table's first column: index 0 becomes
  // "-entry-1" and row 1.
  std::size_t index;  // in the table, from 0
  bool unused;        // duplicate or empty name: the camera never uses it
  // Plain text for the mark's title and the table's last column; it is escaped where it is
  // written.
  std::string status;
  std::string undrawable;  // why it is not drawn, or ""
  double distance = 0.0;   // from the middle of the others, for the labels' order
  std::string outlier;     // the axes on which check warns it lies far out ("x", "x and z"), or ""
};

// The placeholder keeps an empty name from giving a blank label or cell. The result is raw text,
// which the title and the table pass through htmlText.
std::string entryName(const CheckedEntry& entry) {
  return entry.name().empty() ? std::string("(empty name)") : std::string(entry.name());
}

// Entries that stand out get their label first and are drawn on top.
bool marked(const ShownEntry& shown) {
  return shown.unused || shown.entry->cut || !shown.outlier.empty();
}

// The shape follows the state, and the order of the tests decides: a duplicate whose name was also
// cut gets the cross, not the triangle. The outlier ring is independent of this and can surround
// any of the three shapes.
std::string entryMarkSvg(const ShownEntry& shown, const ViewLayout& layout, const ViewKind& view,
                         double radius) {
  const CheckedEntry& e = *shown.entry;
  const Point p = {e.x, e.y, e.z};
  const double x = layout.x(p, view), y = layout.y(p, view);
  const double r = radius;
  std::ostringstream out;
  // The view's id leads the mark's id because the same entry is drawn once in each view. checkView
  // builds the same string for pointerSvg, so the two must change together.
  out << "<g class=\"entry-mark\" id=\"" << view.id << "-entry-" << shown.index + 1 << "\"><title>"
      << htmlText(entryName(e) + " (line " + std::to_string(e.line) + "): offset " +
                  vectorText(e.x, e.y, e.z) + "; " + shown.status)
      << "</title>";
  // Written before the shape, so the ring lies beneath it, and 3.5 pixels wider: a radius of 4
  // gives a ring of 7.5.
  if (!shown.outlier.empty()) {
    out << "<circle class=\"outlier\" cx=\"" << pixels(x) << "\" cy=\"" << pixels(y) << "\" r=\""
        << pixels(r + 3.5) << "\"/>";
  }
  if (shown.unused) {
    out << "<path class=\"unused\" d=\"M" << pixels(x - r) << "," << pixels(y - r) << " L"
        << pixels(x + r) << "," << pixels(y + r) << " M" << pixels(x - r) << "," << pixels(y + r)
        << " L" << pixels(x + r) << "," << pixels(y - r) << "\"/>";
  } else if (e.cut) {
    // SVG's y grows downward, so the smaller y is the tip. With r = 4 at (100, 50) the tip is
    // (100, 45) and the base runs from (104.4, 53.6) to (95.6, 53.6).
    out << "<polygon class=\"cut\" points=\"" << pixels(x) << "," << pixels(y - r * 1.25) << " "
        << pixels(x + r * 1.1) << "," << pixels(y + r * 0.9) << " " << pixels(x - r * 1.1) << ","
        << pixels(y + r * 0.9) << "\"/>";
  } else {
    out << "<circle class=\"entry\" cx=\"" << pixels(x) << "\" cy=\"" << pixels(y) << "\" r=\""
        << pixels(r * 0.9) << "\"/>";
  }
  out << "</g>\n";
  return out.str();
}

// The arms are 8 pixels long whatever the radius of the entries' marks; checkView blocks the same
// 8 pixels around the origin to keep labels off it.
std::string originSvg(const ViewLayout& layout, const ViewKind& view) {
  const Point origin = {0.0, 0.0, 0.0};
  const double x = layout.x(origin, view), y = layout.y(origin, view);
  return "<g class=\"origin-mark\" id=\"" + std::string(view.id) +
         "-origin\"><title>the origin: the object's own point, where every offset starts</title>"
         "<path class=\"origin\" d=\"M" +
         pixels(x - 8) + "," + pixels(y) + " L" + pixels(x + 8) + "," + pixels(y) + " M" +
         pixels(x) + "," + pixels(y - 8) + " L" + pixels(x) + "," + pixels(y + 8) + "\"/></g>\n";
}

// Later SVG elements cover earlier ones, so the order of writing is the stacking order: density,
// origin, plain marks, marked ones, labels. The marks and density are clipped to the plot, while
// the labels' group has no clip of its own.
std::string checkView(const std::vector<const ShownEntry*>& drawn, const ViewLayout& layout,
                      const ViewKind& view) {
  const MarkSizes sizes = markSizes(layout, drawn.size());
  // Thousands of entries: their density under the marks, and labels only for
  // those that stand out.
  const bool dense = drawn.size() > kDensePoints;
  std::vector<Point> points;
  if (dense) {
    points.reserve(drawn.size());
    for (const ShownEntry* shown : drawn) {
      points.push_back({shown->entry->x, shown->entry->y, shown->entry->z});
    }
  }
  // Without dense this is built from no points and never consulted: svg() is written only when
  // dense, and labelled returns before it reaches alone().
  const Density density(layout, view, points);
  std::ostringstream out;
  out << "<figure>\n" << viewStart(layout, view);
  if (dense) out << "<g clip-path=\"url(#" << view.id << "-clip)\">\n" << density.svg() << "</g>\n";
  out << "<g class=\"marks" << (dense ? " dense" : "") << "\" clip-path=\"url(#" << view.id
      << "-clip)\">\n"
      << originSvg(layout, view);
  // Marks that must be seen go on top of the others.
  for (const ShownEntry* shown : drawn) {
    if (!marked(*shown)) out << entryMarkSvg(*shown, layout, view, sizes.radius);
  }
  for (const ShownEntry* shown : drawn) {
    if (marked(*shown)) out << entryMarkSvg(*shown, layout, view, sizes.radius);
  }
  out << "</g>\n<g class=\"labels\">\n";
  // Labels go first to what stands out: entries far outside the frame (as
  // pointers at its edge), entries never used, with a cut name or far from
  // the others, then those far from the middle of the others.
  std::vector<const ShownEntry*> order = drawn;
  const auto at = [&](const ShownEntry* e) {
    const Point p = {e->entry->x, e->entry->y, e->entry->z};
    return std::make_pair(layout.x(p, view), layout.y(p, view));
  };
  // Used for the sort, for blocking and for the choice between pointer and label, so that all
  // three agree on which entries lie beyond the frame.
  const auto outside = [&](const ShownEntry* e) {
    return !inPlot(layout, at(e).first, at(e).second, 0.5);
  };
  // Three keys in turn: an unmarked entry beyond the frame comes before a marked one inside it,
  // whatever their distances. The sort is stable, so full ties keep the table's order and the same
  // input gives the same page.
  std::stable_sort(order.begin(), order.end(), [&](const ShownEntry* a, const ShownEntry* b) {
    if (outside(a) != outside(b)) return outside(a);
    if (marked(*a) != marked(*b)) return marked(*a);
    return a->distance > b->distance;
  });
  // Dense, the labels are those of entries beyond the frame, marked, or alone
  // in their part of the plot.
  const auto labelled = [&](const ShownEntry* e) {
    return !dense || outside(e) || marked(*e) ||
           density.alone({e->entry->x, e->entry->y, e->entry->z});
  };
  // Counted with the same predicate as the loop below, so the placer hears of the labels that will
  // really be tried. When not dense every entry is tried, and drawn.size() serves.
  std::size_t labels = 0;
  if (dense) {
    for (const ShownEntry* shown : drawn) labels += labelled(shown) ? 1 : 0;
  }
  LabelPlacer placer(layout, dense ? labels : drawn.size());
  placer.block(layout.x({0, 0, 0}, view), layout.y({0, 0, 0}, view), 8);
  // Every mark is blocked before the first label is placed; otherwise an early label could cover
  // the mark of an entry that comes later. Entries beyond the frame have no visible mark to
  // protect.
  for (const ShownEntry* shown : drawn) {
    if (!outside(shown)) placer.block(at(shown).first, at(shown).second, sizes.radius + 0.5);
  }
  // hidden counts both the entries that get no label by choice and those for which none was
  // written.
  std::size_t hidden = 0, pointers = 0;
  for (const ShownEntry* shown : order) {
    if (!labelled(shown)) {
      ++hidden;
      continue;
    }
    const CheckedEntry& e = *shown->entry;
    const std::string text = entryName(e);
    std::string label;
    if (outside(shown)) {
      // The pointer's text includes the offset, since its place at the frame's edge cannot show
      // how far away the entry is.
      label = pointerSvg(placer, layout, at(shown).first, at(shown).second,
                         text + " " + vectorText(e.x, e.y, e.z),
                         std::string(view.id) + "-entry-" + std::to_string(shown->index + 1));
      ++pointers;
    } else {
      label = labelSvg(placer, at(shown).first, at(shown).second, text, marked(*shown));
    }
    out << label;
    // Whether a label was written is read from the returned SVG, so this must match the class
    // attribute the helpers write; if they differed, drawn labels would be counted as hidden.
    hidden += label.find("class=\"label\"") == std::string::npos ? 1 : 0;
  }
  out << "</g>\n</svg>\n<figcaption>" << view.title << ": " << view.description
      << "; each offset from the origin (the cross)."
      << (dense ? denseNote("entries", hidden, drawn.size())
                : hiddenLabelsNote(hidden, drawn.size()))
      << (pointers == 0 ? ""
                        : " The frame shows the bulk of the entries; a pointer at its edge stands "
                          "for one beyond it.")
      << "</figcaption>\n</figure>\n";
  return out.str();
}

// The samples repeat by hand the shapes and class names of originSvg and entryMarkSvg, so a change
// to a mark there needs the same change here.
std::string checkLegend() {
  return legend({
      {"<path class=\"origin\" d=\"M9,8 L25,8 M17,0 L17,16\"/>",
       "the origin, where every offset starts"},
      {"<circle class=\"entry\" cx=\"17\" cy=\"8\" r=\"3.5\"/>",
       "an entry's offset (x, y, z of its record)"},
      {"<polygon class=\"cut\" points=\"17,3 21.5,11.5 12.5,11.5\"/>",
       "an entry whose name is longer than 47 bytes: the camera keeps the first 47, "
       "so only an object whose name begins with them uses it"},
      {"<path class=\"unused\" d=\"M13,4 L21,12 M13,12 L21,4\"/>",
       "an entry the camera never uses: a duplicate name (the first entry of a name "
       "wins) or an empty one"},
      {"<circle class=\"entry\" cx=\"17\" cy=\"8\" r=\"3.5\"/>"
       "<circle class=\"outlier\" cx=\"17\" cy=\"8\" r=\"7\"/>",
       "an entry whose offset lies far outside the spread of the others (check warns of it)"},
      {"<polygon class=\"pointer-head\" points=\"31,8 21,3 21,13\"/>",
       "an entry beyond the frame, which shows the bulk of the entries: the pointer at the "
       "frame's edge points toward it, with its name and offset"},
  });
}

// The median of values (which it reorders); 0 for none.
double median(std::vector<double> values) {
  if (values.empty()) return 0.0;
  // For an even count this is the upper of the two middle values: 1, 2, 3, 10 gives index 2, hence
  // 3. nth_element puts just that value in place, which is cheaper than a full sort. values is a
  // copy, so the caller's order stays.
  const auto middle = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
  std::nth_element(values.begin(), middle, values.end());
  return *middle;
}

}  // namespace

std::string checkPage(const ConfigCheck& check) {
  std::vector<ShownEntry> shown;
  shown.reserve(check.entries.size());
  for (std::size_t i = 0; i < check.entries.size(); ++i) {
    const CheckedEntry& e = check.entries[i];
    ShownEntry s{&e, i, false, "", "", 0.0, ""};
    // The duplicate test comes before the one for a cut name: a name that equals an earlier one
    // only after being cut is still never used, and its status mentions the cut in brackets.
    if (e.firstLineOfName != 0) {
      s.unused = true;
      s.status = "never used: the entry at line " + std::to_string(e.firstLineOfName) +
                 " has the same name" + (e.cut ? " (as cut to 47 bytes)" : "") + " and comes first";
    } else if (e.name().empty()) {
      s.unused = true;
      s.status = "never used: its name is empty";
    } else if (e.cut) {
      s.status = "used for objects whose name begins with these 47 bytes: the name was cut";
    } else {
      s.status = "used";
    }
    // An empty reason means the entry can be drawn. With a reason it stays in the table but is
    // left out of the medians, the frame and the views.
    s.undrawable = undrawableReason("the offset", {e.x, e.y, e.z});
    shown.push_back(std::move(s));
  }
  // The outliers check warns of (each a finding of the list below).
  for (ShownEntry& s : shown) {
    for (int axis = 0; axis < 3; ++axis) {
      // The shift binds before the &, so this tests bit axis alone. outlierAxes = 5 has bits 0 and
      // 2 set and gives "x and z".
      if ((s.entry->outlierAxes >> axis & 1) == 0) continue;
      s.outlier += (s.outlier.empty() ? "" : " and ") + std::string(1, "xyz"[axis]);
    }
  }
  for (ShownEntry& s : shown) {
    // Done before any mark or row is written, as both show the status: "used; far outside the
    // spread of the others on x and z".
    if (!s.outlier.empty()) s.status += "; far outside the spread of the others on " + s.outlier;
  }
  // The middle of the offsets, so that labels go first to those far from it.
  std::array<std::vector<double>, 3> coordinates;
  for (const ShownEntry& s : shown) {
    if (!s.undrawable.empty()) continue;
    coordinates[0].push_back(s.entry->x);
    coordinates[1].push_back(s.entry->y);
    coordinates[2].push_back(s.entry->z);
  }
  // Medians, unlike means, are hardly moved by a few offsets far out. Each axis is taken by
  // itself, so the middle need not be the offset of an entry; with nothing drawable it is the
  // origin.
  const Point middle = {median(coordinates[0]), median(coordinates[1]), median(coordinates[2])};
  // Holds pointers into shown, which has its final size by now; adding to shown after this could
  // leave them dangling.
  std::vector<const ShownEntry*> drawn;
  std::vector<Point> points;
  for (ShownEntry& s : shown) {
    if (!s.undrawable.empty()) continue;
    const CheckedEntry& e = *s.entry;
    // Each term is halved before the subtraction so that huge opposite coordinates do not
    // overflow: 1e308 and -1e308 are 2e308 apart, more than a double holds, but halved they give
    // 1e308. The result is half the true distance, which sorts the same way.
    s.distance =
        std::hypot(e.x / 2 - middle[0] / 2, e.y / 2 - middle[1] / 2, e.z / 2 - middle[2] / 2);
    points.push_back({e.x, e.y, e.z});
    drawn.push_back(&s);
  }
  // The frame shows the bulk of the entries and the origin.
  const std::array<Extent, 3> extents = bulkExtents(points, {{0.0, 0.0, 0.0}});

  std::ostringstream page;
  page << pageStart("KivCam configuration: " + check.file);
  page << "<h1>KivCam configuration</h1>\n<p><code>" << htmlText(check.file)
       << "</code>: " << htmlText(checkCounts(check)) << ". " << shown.size()
       << (shown.size() == 1 ? " entry" : " entries") << " with a record, " << drawn.size()
       << " drawn.</p>\n";
  page << checkLegend();
  const std::vector<ViewLayout> layouts = layoutViews(extents);
  page << kViewsStart;
  // layouts and kViews are matched by index, so layoutViews must keep the order of kViews.
  for (std::size_t i = 0; i < layouts.size(); ++i) page << checkView(drawn, layouts[i], kViews[i]);
  page << kViewsEnd;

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
    // The counts at the top of the page include findings that were not kept, so this line accounts
    // for the difference from the list: 25 errors with 20 listed leaves 5 more.
    const std::int64_t left = check.notKept.errors + check.notKept.warnings;
    if (left > 0) {
      page << "<p>" << left << " more (" << check.notKept.errors << " errors, "
           << check.notKept.warnings << " warnings) not listed.</p>\n";
    }
  }

  page << "<h2 id=\"entries\">Entries</h2>\n";
  if (shown.empty()) {
    page << "<p>No record wrote an entry of the camera's table.</p>\n";
  } else {
    page << "<table>\n<thead><tr><th>entry</th><th>line</th><th>name</th><th>x</th><th>y</th>"
            "<th>z</th><th>what the camera does with it</th></tr></thead>\n<tbody>\n";
    // Table order, undrawable entries included, so a row's number is the one in the ids of its
    // marks.
    for (const ShownEntry& s : shown) {
      const CheckedEntry& e = *s.entry;
      page << "<tr><td class=\"number\">" << s.index + 1 << "</td><td class=\"number\">" << e.line
           << "</td><td>" << htmlText(entryName(e)) << "</td><td class=\"number\">"
           << roundedRealText(e.x) << "</td><td class=\"number\">" << roundedRealText(e.y)
           << "</td><td class=\"number\">" << roundedRealText(e.z) << "</td><td"
           << (s.unused ? " class=\"error\"" : "") << ">"
           << htmlText(s.status + (s.undrawable.empty() ? "" : "; not drawn: " + s.undrawable))
           << "</td></tr>\n";
    }
    page << "</tbody>\n</table>\n";
  }
  // Subtracted as signed 64-bit values, since an unsigned difference would wrap round if it fell
  // below zero. A table of 5 entries with 3 records leaves 2.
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

}  // namespace kivhost
