// Findings as compilers print them: the finding's line, then the source line
// with a caret (and tildes) under the place, a fix-it under that when there is
// one, then each note the same way; at most so many errors, then a line that
// says how many were left out. The same for `check` and `run`.
//
//   KivCam.txt:3:3: error: the name of record 1 is 'Red', and 'Car' after it ...
//       3 |   Red Car 0 1.2 -0.35
//         |   ^~~~~~~
//         |   "Red Car"
#ifndef KIVCAM_HOST_REPORT_DIAGNOSTIC_OUTPUT_H
#define KIVCAM_HOST_REPORT_DIAGNOSTIC_OUTPUT_H

#include <cstddef>
#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "host/report/diagnostic.h"

namespace kivhost {

// The errors shown unless --max-errors says otherwise.
constexpr int kDefaultMaxErrors = 20;

// The lines of a file's text, found by number. Lines are looked up mostly in
// increasing order, so each lookup goes on from the last one.
class SourceLines {
 public:
  explicit SourceLines(std::string_view text);
  // Line number (from 1) without its line end; "" past the end.
  std::string_view line(std::int64_t number);

 private:
  std::string_view text_;
  std::int64_t cursorLine_ = 1;
  std::size_t cursorOffset_ = 0;
};

// Sets the shownColumn of each finding and note (the display column of its
// byte column) from the lines of source, the text the findings are about.
void setDisplayColumns(std::string_view source, std::vector<Diagnostic>* diagnostics);

// Sets d's shownColumn and excerpt (and those of its notes on its line) from
// line, the source line it is on, for a text that is not kept.
void showAtLine(std::string_view line, Diagnostic* d);

// The two lines under a finding's line: the source line, shown as shownText
// shows it (a long line cut around the place), and the caret under column
// (1-based, in bytes) marking length bytes; then, with a fix-it on that line,
// their replacements under the places they go. Each line ends with '\n'.
std::string sourceExcerpt(std::string_view line, std::int64_t lineNumber, std::int64_t column,
                          std::size_t length, const std::vector<FixIt>& fixIts = {});

// Which of a list of findings are shown: the first count, up to and with the
// maxErrors-th error (0: all); the errors and warnings after them are not, nor
// those counted and not kept (notKept), which come after all of the list.
struct ShownFindings {
  std::size_t count = 0;
  std::size_t errorsShown = 0;
  std::size_t errorsLeft = 0;
  std::size_t warningsLeft = 0;
};
ShownFindings shownFindings(const std::vector<Diagnostic>& diagnostics, int maxErrors,
                            const FindingsNotKept& notKept = {});

// What --quiet shows of a list of findings: its errors alone, and of those not
// kept only the errors counted as left out.
void keepErrorsOnly(std::vector<Diagnostic>* findings, FindingsNotKept* notKept);

// "FILE: stopped after 20 errors (--max-errors 20; 0 shows all): 4 more errors
// and 2 more warnings not shown"; "stopped after 10000 findings (at most 10000
// are kept)" when fewer errors than maxErrors were shown.
std::string notShownText(const std::string& file, const ShownFindings& shown, int maxErrors);

// Writes the shown findings of a file whose text is source, each with its
// excerpt, fix-its and notes, then the not-shown line when some were left out.
void writeDiagnostics(std::ostream& out, const std::vector<Diagnostic>& diagnostics,
                      std::string_view source, int maxErrors, const FindingsNotKept& notKept = {});

}  // namespace kivhost

#endif  // KIVCAM_HOST_REPORT_DIAGNOSTIC_OUTPUT_H
