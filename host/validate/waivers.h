// validate's waiver file (--waive FILE): one accepted check a line, as
// "CHECK REASON", so that a known failure is reported WAIVED with its reason
// and does not fail the run. Blank lines and lines that start with '#' are
// left alone; every other line must name a check and give a reason.
#ifndef KIVCAM_HOST_VALIDATE_WAIVERS_H
#define KIVCAM_HOST_VALIDATE_WAIVERS_H

#include <cstddef>
#include <string>
#include <vector>

namespace kivhost {

struct Waiver {
  std::string check;   // a check's name
  std::string reason;  // the rest of the line, its blanks at both ends taken off
  std::size_t line = 0;
};

// The waivers of the file's text, read as the file at path (for the
// messages). False with *problem set, naming the line ("waivers.txt:3: no
// check is named 'placment'; did you mean placement?"), for a line that names
// no check, gives no reason, or waives a check a line before it waived. A
// check of the other build of the host (otherBuildCheckNames) is taken and
// left out of *waivers.
bool parseWaivers(const std::string& path, const std::string& text, std::vector<Waiver>* waivers,
                  std::string* problem);

// The waiver file at path, read and parsed: false with *problem set for a
// file that cannot be read (missing, a folder), is not UTF-8 text, or holds
// a line parseWaivers refuses.
bool readWaivers(const std::string& path, std::vector<Waiver>* waivers, std::string* problem);

}  // namespace kivhost

#endif  // KIVCAM_HOST_VALIDATE_WAIVERS_H
