// The HTML pages of `kivcam-host run --html` and `kivcam-host check --html`:
// one self-contained file each (no script, no network, no other file), with
// the placements drawn as SVG from above and from the side, so that a camera
// far from its object shows at a glance.
//
// Coordinates are the host's world units. Seen from above, x runs to the
// right and z up the page; seen from the side, x to the right and y up. Both
// views of a page share one scale for every axis, chosen from the data, so
// that distances read alike in both.
#ifndef KIVCAM_HOST_HTML_PAGE_H
#define KIVCAM_HOST_HTML_PAGE_H

#include <string>
#include <string_view>
#include <vector>

#include "config_check.h"
#include "session.h"

namespace kivhost {

// bytes as HTML text: &, <, >, " and ' as character references; bytes that
// are not part of well-formed UTF-8, and control characters, as \xNN (line
// ends and tabs too unless keepLineEnds says otherwise).
std::string htmlText(std::string_view bytes, bool keepLineEnds = false);

// What a run page says about where its frames came from.
struct RunPageSource {
  std::string module;
  std::string root;
  std::string session;
};

// The page of a replayed session: the frame table as `run` prints it, the
// two views of every placed frame (base point, camera position, the line
// joining them, the view direction), and the frames that could not be drawn
// with the reason.
std::string runPage(const std::vector<ReplayedStep>& replayed, const RunPageSource& source);

// The page of a checked configuration (checked with its entries): every
// entry's offset as a point around the origin, in the two views; entries the
// camera never uses and names it cut are marked; the findings and the table
// of entries below.
std::string checkPage(const ConfigCheck& check);

// Writes text to the file at path; false with *error set when it cannot.
bool writePageFile(const std::string& path, const std::string& text, std::string* error);

}  // namespace kivhost

#endif  // KIVCAM_HOST_HTML_PAGE_H
