#include "host/check/check_page.h"

#include <cmath>
#include <sstream>

#include "host/core/html_text.h"
#include "host/core/svg_views.h"
#include "host/core/text_format.h"

namespace kivhost {
namespace {

using namespace svg;

// An entry of the configuration as the check page shows it.
struct ShownEntry {
  const CheckedEntry* entry;
  std::size_t index;  // in the table, from 0
  bool unused;        // duplicate or empty name: the camera never uses it
  std::string status;
  std::string undrawable;  // why it is not drawn, or ""
  double distance = 0.0;   // from the middle of the others, for the labels' order
};

std::string entryName(const CheckedEntry& entry) {
  return entry.name().empty() ? std::string("(empty name)") : std::string(entry.name());
}

std::string entryMarkSvg(const ShownEntry& shown, const ViewLayout& layout, const ViewKind& view) {
  const CheckedEntry& e = *shown.entry;
  const Point p = {e.x, e.y, e.z};
  const double x = layout.x(p, view), y = layout.y(p, view);
  std::ostringstream out;
  out << "<g class=\"entry-mark\" id=\"" << view.id << "-entry-" << shown.index + 1 << "\"><title>"
      << htmlText(entryName(e) + " (line " + std::to_string(e.line) + "): offset " +
                  vectorText(e.x, e.y, e.z) + "; " + shown.status)
      << "</title>";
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
  std::stable_sort(order.begin(), order.end(), [&](const ShownEntry* a, const ShownEntry* b) {
    if (marked(a) != marked(b)) return marked(a);
    return a->distance > b->distance;
  });
  LabelPlacer placer(layout);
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
    const std::string label = labelSvg(placer, layout.x(p, view), layout.y(p, view), text,
                                       shown->unused || shown->entry->cut);
    out << label;
    hidden += label.empty() ? 1 : 0;
  }
  out << "</g>\n</svg>\n<figcaption>" << view.title << ": " << view.description
      << "; each offset from the origin (the cross)." << hiddenLabelsNote(hidden, drawn.size())
      << "</figcaption>\n</figure>\n";
  return out.str();
}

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
  });
}

// The median of values (which it reorders); 0 for none.
double median(std::vector<double> values) {
  if (values.empty()) return 0.0;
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
    ShownEntry s{&e, i, false, "", "", 0.0};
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
    drawn.push_back(&s);
  }

  std::ostringstream page;
  page << pageStart("KivCam configuration: " + check.file);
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
