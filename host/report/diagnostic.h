// Findings about a file: their severity, place, notes and fix-its, how they
// are formatted as FILE:LINE:COL: error|warning: message, and the one sink
// that keeps as many of them as a limit asks for and counts the rest.
#ifndef KIVCAM_HOST_REPORT_DIAGNOSTIC_H
#define KIVCAM_HOST_REPORT_DIAGNOSTIC_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "host/report/rules.h"

namespace kivhost {

// A place related to a finding, shown after it as FILE:LINE:COL: note: message.
struct Note {
  std::int64_t line = 0;
  std::int64_t column = 0;
  std::size_t length = 1;  // bytes the caret marks
  std::string message;
  std::int64_t shownColumn = 0;  // the column as shown: see Diagnostic::shownColumn
  std::string excerpt{};         // see Diagnostic::excerpt
  std::int64_t pointColumn = 0;  // see Diagnostic::pointColumn
  std::int64_t pointEndColumn = 0;
};

// A replacement that mends the finding: length bytes at line:column become
// replacement (length 0 inserts it there). Shown under the caret.
struct FixIt {
  std::int64_t line = 0;
  std::int64_t column = 0;
  std::size_t length = 0;
  std::string replacement;
  std::int64_t pointColumn = 0;  // see Diagnostic::pointColumn
  std::int64_t pointEndColumn = 0;
};

// One finding, reported as FILE:LINE:COL: error|warning: message [RULE].
// Lines and columns count from 1, in 64 bits (a file may have more than 2^31
// lines); columns count bytes, and COL is the display column when it is set
// (as GCC counts: a character one column, a wide one two, a tab to the next
// multiple of 8). A finding is made only with its rule (rules.h), whose
// default severity it takes; --werror may raise it later.
struct Diagnostic {
  Diagnostic(std::string inFile, std::int64_t inLine, std::int64_t inColumn, RuleId inRule,
             std::string inMessage)
      : file(std::move(inFile)),
        line(inLine),
        column(inColumn),
        rule(inRule),
        severity(ruleOf(inRule).severity),
        message(std::move(inMessage)) {}

  std::string file;
  std::int64_t line = 0;
  std::int64_t column = 0;
  RuleId rule;
  Severity severity;
  std::string message;
  std::size_t length = 1;  // bytes the caret marks, from column on
  // The display column of column, when the source line was at hand to count
  // it (setDisplayColumns); 0: not counted, and COL is column.
  std::int64_t shownColumn = 0;
  // column and column + length counted in Unicode code points (a byte that
  // is not UTF-8 one), as SARIF's columnKind unicodeCodePoints counts, set
  // with shownColumn; 0: not counted.
  std::int64_t pointColumn = 0;
  std::int64_t pointEndColumn = 0;
  // The source line with the caret (and fix-its) under it, made when the
  // finding was, for a text that is not kept to show it from (a session
  // read a piece at a time); "" otherwise.
  std::string excerpt;
  std::vector<Note> notes;
  std::vector<FixIt> fixIts;
  // Where the finding goes among the others when that is not its own place: a
  // consequence is listed after its cause (0: at line:column).
  std::int64_t orderLine = 0;
  std::int64_t orderColumn = 0;
};

// The first line of a finding: "FILE:LINE:COL: error: message [C037
// duplicate-name]", FILE as lineSafeText shows it, so that no file name can
// start a line of its own.
std::string formatDiagnostic(const Diagnostic& diagnostic);
// A note's line, naming file (shown the same way).
std::string formatNote(const std::string& file, const Note& note);

// A token's text for a message: in single quotes, shown as shownText shows it
// (invisible bytes escaped), cut after 60 bytes at a character boundary.
std::string quoteForMessage(const std::string& text);

// File order of findings: by line, then column, of the place each is listed
// at (a consequence after its cause: Diagnostic::orderLine).
bool listedBefore(const Diagnostic& a, const Diagnostic& b);

// The findings kept however many errors are asked for, once any limit is.
constexpr std::size_t kMaxKeptFindings = 10000;

// Which findings are kept, in file order: with maxErrors > 0, those up to and
// with the maxErrors-th error (counting warnings as errors with
// warningsAreErrors), and at most kMaxKeptFindings; warnings not at all
// without keepWarnings; none that allowed answers true for (a suppression
// comment's), neither kept nor counted. The default keeps every finding.
struct FindingLimit {
  int maxErrors = 0;
  bool warningsAreErrors = false;
  bool keepWarnings = true;
  std::function<bool(const Diagnostic&)> allowed{};
};

// The findings counted but not kept.
struct FindingsNotKept {
  std::int64_t errors = 0;
  std::int64_t warnings = 0;
};

// Where findings go. A file can make a finding for every few bytes (a lone
// quote a line, a bad real a record); a user is shown the first ones and told
// how many more there were, so a sink keeps those a limit keeps and counts the
// rest: under a limit its memory stays bounded whatever the file. Findings may
// come in any order: a trim sorts them (stably) into file order first, and
// happens once the sink holds twice what the last trim left (and at least
// twice kMaxKeptFindings), so that the cost stays linear in the findings made.
// A finding dropped is never one that a later trim would keep, since those
// kept ahead of it stay or give way to earlier ones.
class FindingSink {
 public:
  explicit FindingSink(const FindingLimit& limit = {}) : limit_(limit) {}

  const FindingLimit& limit() const { return limit_; }
  // Whether the limit may drop anything.
  bool limited() const { return limit_.maxErrors > 0 || !limit_.keepWarnings; }

  // Adds one finding, answering it as held, for its notes and fix-its (valid
  // until the next add). A watcher sees it first, as it is given. One that
  // the limit's allowed answers true for is not held: what is answered then
  // is a copy that goes with the next add.
  Diagnostic& add(Diagnostic finding);
  // Adds each of *findings in order, and empties it.
  void add(std::vector<Diagnostic>* findings);
  // Adds what another sink holds, in its order, and what it counted.
  void add(FindingSink&& other);
  // Called with each finding as it is added, before any trim may drop it.
  void watch(std::function<void(const Diagnostic&)> watcher) { watcher_ = std::move(watcher); }

  // The findings held: in the order added until a trim sorts them.
  const std::vector<Diagnostic>& held() const { return held_; }
  // Trims to the limit (sorting into file order when limited) and gives what
  // is kept; the sink then holds nothing, and keeps its counts.
  std::vector<Diagnostic> take();
  const FindingsNotKept& notKept() const { return notKept_; }

 private:
  void trimIfFull();
  void trim();

  FindingLimit limit_;
  std::vector<Diagnostic> held_;
  FindingsNotKept notKept_;
  std::size_t keptAfterTrim_ = 0;
  std::function<void(const Diagnostic&)> watcher_;
  std::optional<Diagnostic> allowed_;  // the last finding allowed, for add's answer
};

}  // namespace kivhost

#endif  // KIVCAM_HOST_REPORT_DIAGNOSTIC_H
