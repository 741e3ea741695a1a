/*
 * Turns a replayed session into one HTML page, returned as a string. runPage sorts the replayed
 * frames into those that can be drawn and those that cannot, each of the latter with a reason,
 * then lays the views out from the points of all the drawn ones. runView writes one view as a
 * figure: first the marks, then the pointers and labels, whose places are sought only after every
 * mark has been blocked out. Marks and blocking both take their coordinates from the same
 * ViewLayout and arrowTip, so text keeps clear of what was really drawn.
 */
#include "host/run/run_page.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <sstream>

#include "host/report/html_text.h"
#include "host/report/svg_views.h"
#include "host/run/frame_output.h"
#include "host/text/text_format.h"

namespace kivhost {
namespace {

using namespace svg;

// A frame the views can draw.
struct DrawnFrame {
  // A copy, since the optional that runPage takes it from lasts for one pass of its loop.
  Frame frame;
  Point base;
  Point camera;
  bool direction;     // the view angle is there and finite
  // Filled in even when direction is false, and then it may hold NaN; arrowTip tests direction
  // before reading it.
  Point heading;      // unit vector of the view direction
  // Plain text; frameMarksSvg escapes it on writing.
  std::string title;  // the frame in words, for hover
};

// The view direction in the ground plane: the view angle as a heading, 0 along
// +z, a quarter turn (pi/2) along +x.
Point headingOf(double angle) {
  // The y part is 0, so in a view whose up axis is y the arrow lies level and only its length and
  // side change.
  return {std::sin(angle), 0.0, std::cos(angle)};
}

// The tip of the view direction's arrow from the camera mark; false when the
// frame has no direction or the view shows too little of it.
bool arrowTip(const DrawnFrame& drawn, const ViewLayout& layout, const ViewKind& view,
              const MarkSizes& sizes, double* tipX, double* tipY) {
  if (!drawn.direction) return false;
  // On the page, up is minus y; the view shows the heading's part in its plane.
  const double dx = drawn.heading[view.across] * sizes.arrow;
  const double dy = -drawn.heading[view.up] * sizes.arrow;
  // The heading has length 1, so this compares the share of it that lies in the view's plane. With
  // an arrow of 20 and a view of x across and y up, an angle of 0.2 rad leaves about 4 of the 20
  // and gets no arrow, while 0.3 rad leaves about 5.9 and gets one. The tip is left unset on
  // false.
  if (std::hypot(dx, dy) < 0.25 * sizes.arrow) return false;
  *tipX = layout.x(drawn.camera, view) + dx;
  *tipY = layout.y(drawn.camera, view) + dy;
  return true;
}

// One frame's marks as an SVG group. Later elements paint over earlier ones, so the square and the
// circle come last and cover the ends of the link and the start of the arrow. The id has the same
// form as the one runView builds for pointerSvg.
std::string frameMarksSvg(const DrawnFrame& drawn, const ViewLayout& layout, const ViewKind& view,
                          const MarkSizes& sizes) {
  const double bx = layout.x(drawn.base, view), by = layout.y(drawn.base, view);
  const double cx = layout.x(drawn.camera, view), cy = layout.y(drawn.camera, view);
  std::ostringstream out;
  out << "<g class=\"frame\" id=\"" << view.id << "-frame-" << drawn.frame.number << "\"><title>"
      << htmlText(drawn.title) << "</title>";
  out << "<line class=\"link\" x1=\"" << pixels(bx) << "\" y1=\"" << pixels(by) << "\" x2=\""
      << pixels(cx) << "\" y2=\"" << pixels(cy) << "\"/>";
  double tipX = 0, tipY = 0;
  if (arrowTip(drawn, layout, view, sizes, &tipX, &tipY)) {
    // Not zero for an arrow size above zero: arrowTip returns true only for a tip at least a
    // quarter of that size away, so the divisions below hold.
    const double length = std::hypot(tipX - cx, tipY - cy);
    const double ux = (tipX - cx) / length, uy = (tipY - cy) / length;
    // The head is 7 long and 4 to each side, as in the legend, but takes at most half of a short
    // arrow: a length of 20 gives 7 and 4, a length of 10 gives 5 and about 2.9.
    const double head = std::min(7.0, length * 0.5), half = head * 4 / 7;
    // The shaft ends at the back of the head, so that its stroke does not show past the point.
    const double backX = tipX - ux * head, backY = tipY - uy * head;
    out << "<line class=\"direction\" x1=\"" << pixels(cx) << "\" y1=\"" << pixels(cy) << "\" x2=\""
        << pixels(backX) << "\" y2=\"" << pixels(backY) << "\"/>";
    // The back corners are stepped off at right angles to the arrow, along (-uy, ux). For an arrow
    // to the right, (1, 0), they lie straight below and above the back point.
    out << "<polygon class=\"direction-head\" points=\"" << pixels(tipX) << "," << pixels(tipY)
        << " " << pixels(backX - uy * half) << "," << pixels(backY + ux * half) << " "
        << pixels(backX + uy * half) << "," << pixels(backY - ux * half) << "\"/>";
  }
  // A radius of 4 gives a square of 7, the sizes the legend shows.
  const double side = sizes.radius * 1.75;
  out << "<rect class=\"base\" x=\"" << pixels(bx - side / 2) << "\" y=\"" << pixels(by - side / 2)
      << "\" width=\"" << pixels(side) << "\" height=\"" << pixels(side) << "\"/>";
  out << "<circle class=\"camera\" cx=\"" << pixels(cx) << "\" cy=\"" << pixels(cy) << "\" r=\""
      << pixels(sizes.radius) << "\"/></g>\n";
  return out.str();
}

// "Red Car (frame 3)", "Red Car (frames 1, 2, 8)": frames drawn at one place
// share one label.
std::string frameLabel(const std::string& object, const std::vector<int>& numbers) {
  std::string text = object.empty() ? std::string("(empty name)") : object;
  text += numbers.size() == 1 ? " (frame " : " (frames ";
  // At most six numbers are written out: eight frames numbered 1 to 8 read "(frames 1, 2, 3, 4, 5,
  // 6 and 2 more)". The callers pass at least one number.
  const std::size_t shown = std::min<std::size_t>(numbers.size(), 6);
  for (std::size_t i = 0; i < shown; ++i) {
    text += (i == 0 ? "" : ", ") + std::to_string(numbers[i]);
  }
  if (shown < numbers.size()) text += " and " + std::to_string(numbers.size() - shown) + " more";
  return text + ")";
}

std::string runView(const std::vector<DrawnFrame>& frames, const ViewLayout& layout,
                    const ViewKind& view) {
  // Two marks a frame, the base point and the camera.
  const MarkSizes sizes = markSizes(layout, 2 * frames.size());
  // Thousands of frames: the density of the camera positions under the
  // marks, and labels only for those that stand out.
  const bool dense = frames.size() > kDensePoints;
  std::vector<Point> cameras;
  if (dense) {
    cameras.reserve(frames.size());
    for (const DrawnFrame& drawn : frames) cameras.push_back(drawn.camera);
  }
  // Built from no points when the view is not dense; it is then neither drawn nor asked.
  const Density density(layout, view, cameras);
  std::ostringstream out;
  out << "<figure>\n" << viewStart(layout, view);
  if (dense) out << "<g clip-path=\"url(#" << view.id << "-clip)\">\n" << density.svg() << "</g>\n";
  out << "<g class=\"marks" << (dense ? " dense" : "") << "\" clip-path=\"url(#" << view.id
      << "-clip)\">\n";
  for (const DrawnFrame& drawn : frames) out << frameMarksSvg(drawn, layout, view, sizes);
  out << "</g>\n<g class=\"labels\">\n";
  const auto outside = [&](const Point& p) {
    return !inPlot(layout, layout.x(p, view), layout.y(p, view), 0.5);
  };
  // Frames of one object whose camera sits at the same pixel share a label.
  std::map<std::tuple<std::string, long long, long long>, std::size_t> groupOf;
  // Kept beside the map so that labels are placed in the order of the frames, not in the map's
  // order of names. The pointers stay valid because frames does not change here.
  std::vector<std::pair<const DrawnFrame*, std::vector<int>>> groups;
  for (const DrawnFrame& drawn : frames) {
    if (outside(drawn.camera)) continue;  // a pointer of its own
    // Places are rounded to half a pixel: 99.8 and 100.2 both become 200 and share a label, while
    // 100.3 becomes 201 and does not. The object's name is part of the key, so two objects at one
    // place keep separate labels.
    const auto key =
        std::make_tuple(drawn.frame.object, std::llround(layout.x(drawn.camera, view) * 2),
                        std::llround(layout.y(drawn.camera, view) * 2));
    // The size is read before the group is added, so it is the new group's index. For a key
    // already there, emplace changes nothing and returns the entry with the earlier index.
    const auto found = groupOf.emplace(key, groups.size());
    if (found.second) groups.push_back({&drawn, {}});
    groups[found.first->second].second.push_back(drawn.frame.number);
  }
  // Dense, a group is labelled only when its camera stands alone.
  std::vector<bool> labelled(groups.size(), true);
  std::size_t labels = groups.size();
  if (dense) {
    labels = 0;
    for (std::size_t i = 0; i < groups.size(); ++i) {
      labelled[i] = density.alone(groups[i].first->camera);
      labels += labelled[i] ? 1 : 0;
    }
  }
  LabelPlacer placer(layout, labels);
  // Every frame's marks are blocked before the first text is placed; blocking them frame by frame
  // along with the labels would let an early label cover a later mark.
  for (const DrawnFrame& drawn : frames) {
    const double bx = layout.x(drawn.base, view), by = layout.y(drawn.base, view);
    const double cx = layout.x(drawn.camera, view), cy = layout.y(drawn.camera, view);
    placer.block(bx, by, sizes.radius + 1);
    placer.block(cx, cy, sizes.radius + 1);
    placer.blockSegment(bx, by, cx, cy, 1.5);
    double tipX = 0, tipY = 0;
    if (arrowTip(drawn, layout, view, sizes, &tipX, &tipY)) {
      placer.blockSegment(cx, cy, tipX, tipY, 3);
    }
  }
  // Marks beyond the frame first: a pointer at its edge, named with the
  // frame and the place.
  std::size_t pointers = 0;
  for (const DrawnFrame& drawn : frames) {
    const std::string frameText = frameLabel(drawn.frame.object, {drawn.frame.number});
    const std::string id = std::string(view.id) + "-frame-" + std::to_string(drawn.frame.number);
    // The two tests are independent, so a frame with both points outside gets two pointers.
    // Cameras outside were left out of the groups above and get no second label here.
    if (outside(drawn.camera)) {
      out << pointerSvg(
          placer, layout, layout.x(drawn.camera, view), layout.y(drawn.camera, view),
          frameText + " " + vectorText(drawn.camera[0], drawn.camera[1], drawn.camera[2]), id);
      ++pointers;
    }
    if (outside(drawn.base)) {
      out << pointerSvg(
          placer, layout, layout.x(drawn.base, view), layout.y(drawn.base, view),
          "base of " + frameText + " " + vectorText(drawn.base[0], drawn.base[1], drawn.base[2]),
          id + "-base");
    }
  }
  // Counts both the groups passed over as too crowded and those for which labelSvg returned
  // nothing, so the caption accounts for each group without a label.
  std::size_t hidden = 0;
  for (std::size_t i = 0; i < groups.size(); ++i) {
    const auto& group = groups[i];
    if (!labelled[i]) {
      ++hidden;
      continue;
    }
    const std::string text = frameLabel(group.first->frame.object, group.second);
    const std::string label = labelSvg(placer, layout.x(group.first->camera, view),
                                       layout.y(group.first->camera, view), text);
    out << label;
    hidden += label.empty() ? 1 : 0;
  }
  out << "</g>\n</svg>\n<figcaption>" << view.title << ": " << view.description << "."
      << (dense ? denseNote("frames", hidden, groups.size())
                : hiddenLabelsNote(hidden, groups.size()))
      << (pointers == 0 ? ""
                        : " The frame shows the bulk of the places; a pointer at its edge stands "
                          "for one beyond it.")
      << "</figcaption>\n</figure>\n";
  return out.str();
}

std::string runLegend() {
  // The samples use the class names that frameMarksSvg writes, so a class renamed there has to be
  // renamed here too.
  return legend({
      {"<rect class=\"base\" x=\"13.5\" y=\"4.5\" width=\"7\" height=\"7\"/>",
       "base point (the base vector the host passed)"},
      {"<circle class=\"camera\" cx=\"17\" cy=\"8\" r=\"4\"/>",
       "camera position (what the camera wrote back)"},
      {"<line class=\"link\" x1=\"2\" y1=\"8\" x2=\"32\" y2=\"8\"/>",
       "the line from the base point to the camera"},
      {"<line class=\"direction\" x1=\"2\" y1=\"8\" x2=\"25\" y2=\"8\"/>"
       "<polygon class=\"direction-head\" points=\"32,8 25,4 25,12\"/>",
       "view direction: the view angle as a heading in the ground plane, 0 along "
       "+z, a quarter turn (&#960;/2 rad) along +x; from the side only its x part "
       "shows"},
  });
}

}  // namespace

std::string runPage(const ReplayedSteps& replayed, const RunPageSource& source) {
  std::vector<DrawnFrame> frames;
  std::vector<std::pair<Frame, std::string>> notDrawn;
  std::vector<Point> points;
  std::size_t frameCount = 0;
  for (std::size_t i = 0; i < replayed.size(); ++i) {
    const std::optional<Frame> made = replayed.frame(i);
    // A step that yields no frame is neither drawn nor listed, and does not count towards the
    // total.
    if (!made) continue;
    ++frameCount;
    const Frame& frame = *made;
    const SessionStep step = replayed.steps()[i];
    const Point base = {step.base.x, step.base.y, step.base.z};
    const Point camera = {frame.position.x, frame.position.y, frame.position.z};
    // Stays empty for a frame that can be drawn. The checks run from the broadest cause to the
    // narrowest, and the position's values are looked at only once the camera is known to have
    // written them.
    std::string reason;
    if (!frame.placed) {
      reason = (frame.reason.empty() ? std::string("the camera has no entry of this name")
                                     : frame.reason) +
               " and left the frame to the host's fallback camera (HostFallback answered " +
               std::to_string(frame.answer) + ")";
    } else if (!frame.positionWritten) {
      reason = "the camera wrote no position";
    } else {
      reason = undrawableReason("the camera position", camera);
      if (reason.empty()) reason = undrawableReason("the base point", base);
    }
    if (!reason.empty()) {
      notDrawn.push_back({frame, reason});
      continue;
    }
    // A missing or non-finite view angle does not keep a frame from being drawn; it only loses its
    // arrow.
    DrawnFrame drawn{frame,
                     base,
                     camera,
                     frame.viewApplied && std::isfinite(frame.viewAngle),
                     headingOf(frame.viewAngle),
                     ""};
    drawn.title = (frame.object.empty() ? std::string("(empty name)") : frame.object) + ", frame " +
                  std::to_string(frame.number) + ": base " + vectorText(base[0], base[1], base[2]) +
                  ", camera " + vectorText(camera[0], camera[1], camera[2]) + ", view angle " +
                  (frame.viewApplied ? roundedRealText(frame.viewAngle) + " rad" : "not given");
    // Both points go into the extents, so the layouts take account of the bases as well as the
    // cameras. Frames that cannot be drawn have already been skipped and do not affect the scale.
    points.push_back(base);
    points.push_back(camera);
    frames.push_back(std::move(drawn));
  }

  std::ostringstream page;
  page << pageStart("KivCam placements: " + source.session);
  page << "<h1>KivCam placements</h1>\n<p>Session <code>" << htmlText(source.session)
       << "</code>, game folder <code>" << htmlText(source.root) << "</code>, module <code>"
       << htmlText(source.module) << "</code>: " << frameCount
       << (frameCount == 1 ? " frame, " : " frames, ") << frames.size() << " drawn, "
       << notDrawn.size() << " not drawn.</p>\n";
  page << runLegend();
  // Needs the complete list of points, hence after the loop. Each layout belongs to the entry of
  // kViews with the same index.
  const std::vector<ViewLayout> layouts = layoutViews(bulkExtents(points));
  page << kViewsStart;
  for (std::size_t i = 0; i < layouts.size(); ++i) page << runView(frames, layouts[i], kViews[i]);
  page << kViewsEnd;

  // The findings of the files this run read: a frame left to the fallback
  // camera is often explained by one of them.
  page << "<h2 id=\"findings\">Findings</h2>\n";
  if (source.findings.empty()) page << "<p>No file was read.</p>\n";
  for (const RunPageFindings& file : source.findings) {
    page << "<p><code>" << htmlText(file.file) << "</code>: "
         << (file.errors + file.warnings == 0
                 ? std::string("no problems")
                 : std::to_string(file.errors) + (file.errors == 1 ? " error, " : " errors, ") +
                       std::to_string(file.warnings) +
                       (file.warnings == 1 ? " warning" : " warnings"))
         << ".</p>\n";
    // The totals in the line above cover all findings; this also lets a file through that has only
    // findings counted but not kept.
    if (!file.diagnostics.empty() || file.notKept.errors + file.notKept.warnings > 0) {
      page << findingsHtml(file.diagnostics, file.notKept);
    }
  }

  page << "<h2 id=\"not-drawn\">Frames not drawn</h2>\n";
  if (notDrawn.empty()) {
    page << "<p>None: every frame is drawn.</p>\n";
  } else {
    page << "<table>\n<thead><tr><th>frame</th><th>object</th><th>why it is not drawn</th>"
            "</tr></thead>\n<tbody>\n";
    for (const auto& item : notDrawn) {
      page << "<tr><td class=\"number\">" << item.first.number << "</td><td>"
           << htmlText(item.first.object) << "</td><td>" << htmlText(item.second) << "</td></tr>\n";
    }
    page << "</tbody>\n</table>\n";
  }
  // Written to a stream of its own so that the whole text can be escaped at once. It is given the
  // full replay, not just the drawn frames.
  std::ostringstream table;
  writeFrameTable(table, replayed, true);
  page << "<h2 id=\"frames\">Frame table</h2>\n<pre>" << htmlText(table.str(), true) << "</pre>\n";
  page << kPageEnd;
  return page.str();
}

}  // namespace kivhost
