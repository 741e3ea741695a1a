// The stand-in host's configuration syntax, and the reader that hands an
// entry's values out one at a time as the host's reader services do.
//
//   # comment            ; comment too
//   num_: 2
//   posi:
//       "Red Car"  0.0 1.2 -0.35
//       Blue       0.1 1.05 -0.3
//
// An entry starts at a line whose first token is four bytes followed by ':';
// the four bytes form its FourCC, first byte most significant. Every other token
// up to the next entry is one of its values, whatever the line breaks.
#ifndef KIVCAM_HOST_CONFIG_READER_H
#define KIVCAM_HOST_CONFIG_READER_H

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kivcam/interface.h"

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

struct Token {
  std::string text;  // the value, with quotes and escapes removed
  bool quoted = false;
  bool firstOnLine = false;  // the first token of its line
  std::int64_t line = 0;
  std::int64_t column = 0;
  std::size_t length = 0;  // bytes it takes in the file, quotes included
  // An unquoted value right before a comment ("Car#1"): the bytes from the '#'
  // or ';' to the next blank, when more than that byte; else 0.
  std::size_t glued = 0;
};

struct ConfigEntry {
  kiv::FourCC keyword = 0;
  std::string keywordText;  // the four bytes as written
  std::int64_t line = 0;
  std::int64_t column = 0;
  std::vector<Token> values;
};

struct ParsedConfig {
  std::string file;
  std::vector<ConfigEntry> entries;
  std::vector<Diagnostic> diagnostics;  // syntax errors, in file order
};

// Splits one line (without its '\n') into tokens, appended to *tokens. A token
// in double quotes may hold blanks, with \" and \\ as its escapes; '#' or ';'
// outside quotes starts a comment; '\r' counts as a blank. The line's first
// byte is column columnBase. Faults are added to *diagnostics as errors of file.
void tokenizeLine(std::string_view line, std::int64_t lineNumber, std::int64_t columnBase,
                  const std::string& file, std::vector<Token>* tokens,
                  std::vector<Diagnostic>* diagnostics);

// A token's text for a message: in single quotes, shown as shownText shows it
// (invisible bytes escaped), cut after 60 bytes at a character boundary.
std::string quoteForMessage(const std::string& text);

// Splits text (the whole file) into entries. Never fails: what cannot be
// understood becomes a diagnostic and is skipped.
ParsedConfig parseConfig(std::string_view text, const std::string& fileName);

// A printable form of a FourCC: its four bytes, with any unprintable byte as \xNN.
std::string fourCCText(kiv::FourCC code);

// Hands out one entry's values in order. A read that fails (no value left, or a
// value not of that kind) stores nothing, returns false and still consumes the
// value when there was one, so that later values stay aligned. Every failure is
// added to the diagnostics, but reads past the end only once per entry.
class EntryReader {
 public:
  EntryReader(const ConfigEntry& entry, const std::string& file,
              std::vector<Diagnostic>* diagnostics);

  // A decimal int32.
  bool readInteger(std::int32_t* destination);
  // A decimal real, whatever the locale; also nan and inf. One too small to be
  // told from 0 (1e-400) is read as 0, with a warning.
  bool readReal(double* destination);
  // Any value, stored NUL-terminated in at most length bytes: a longer text is
  // cut to length - 1 bytes (and a warning says so). A length below 1 stores
  // nothing and fails.
  bool readText(char* destination, std::int32_t length);

  // Warns once about values the reads left over.
  void finish();

  std::size_t consumed() const { return next_; }

 private:
  const Token* take(const char* expected);
  Diagnostic* report(const Token* at, Severity severity, std::string message);
  void reportQuotedNumber(const Token& token, const char* kind);

  const ConfigEntry& entry_;
  const std::string& file_;
  std::vector<Diagnostic>* diagnostics_;
  std::size_t next_ = 0;
  bool reportedMissing_ = false;
};

// The value of a decimal int32 token; false when it is not one.
bool parseInteger(std::string_view text, std::int32_t* value);
// The value of a decimal real token; false when it is not one.
bool parseReal(std::string_view text, double* value);

// How a token that parseReal declines stands to the range of a double: a
// decimal real too large for one (1e400), one too small to be told from 0
// (1e-400), or neither (not a decimal real, or in range).
enum class RealRange { kOther, kOverflow, kUnderflow };
RealRange realRange(std::string_view text);

}  // namespace kivhost

#endif  // KIVCAM_HOST_CONFIG_READER_H
