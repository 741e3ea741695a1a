// Findings about a file: their severity, place, notes and fix-its, and how
// they are formatted as FILE:LINE:COL: error|warning: message.
#ifndef KIVCAM_HOST_CORE_DIAGNOSTIC_H
#define KIVCAM_HOST_CORE_DIAGNOSTIC_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace kivhost {

enum class Severity { kError, kWarning, kNote };

// "error", "warning" or "note".
const char* severityText(Severity severity);

// A place related to a finding, shown after it as FILE:LINE:COL: note: message.
struct Note {
  std::int64_t line = 0;
  std::int64_t column = 0;
  std::size_t length = 1;  // bytes the caret marks
  std::string message;
};

// A replacement that mends the finding: length bytes at line:column become
// replacement (length 0 inserts it there). Shown under the caret.
struct FixIt {
  std::int64_t line = 0;
  std::int64_t column = 0;
  std::size_t length = 0;
  std::string replacement;
};

// One finding, reported as FILE:LINE:COL: error|warning: message. Lines and
// columns count from 1, in 64 bits (a file may have more than 2^31 lines);
// columns count bytes.
struct Diagnostic {
  Diagnostic() = default;
  Diagnostic(std::string inFile, std::int64_t inLine, std::int64_t inColumn, Severity inSeverity,
             std::string inMessage)
      : file(std::move(inFile)),
        line(inLine),
        column(inColumn),
        severity(inSeverity),
        message(std::move(inMessage)) {}

  std::string file;
  std::int64_t line = 0;
  std::int64_t column = 0;
  Severity severity = Severity::kError;
  std::string message;
  std::size_t length = 1;  // bytes the caret marks, from column on
  std::vector<Note> notes;
  std::vector<FixIt> fixIts;
  // Where the finding goes among the others when that is not its own place: a
  // consequence is listed after its cause (0: at line:column).
  std::int64_t orderLine = 0;
  std::int64_t orderColumn = 0;
};

// The first line of a finding: "FILE:LINE:COL: error: message".
std::string formatDiagnostic(const Diagnostic& diagnostic);
// A note's line, naming file.
std::string formatNote(const std::string& file, const Note& note);

// A token's text for a message: in single quotes, shown as shownText shows it
// (invisible bytes escaped), cut after 60 bytes at a character boundary.
std::string quoteForMessage(const std::string& text);

}  // namespace kivhost

#endif  // KIVCAM_HOST_CORE_DIAGNOSTIC_H
