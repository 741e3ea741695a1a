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
#include <vector>

#include "kivcam/interface.h"

namespace kivhost {

enum class Severity { kError, kWarning };

// One finding, reported as FILE:LINE:COL: error|warning: message. Lines and
// columns count from 1; columns count bytes.
struct Diagnostic {
  std::string file;
  int line = 0;
  int column = 0;
  Severity severity = Severity::kError;
  std::string message;
};

std::string formatDiagnostic(const Diagnostic& diagnostic);

struct Token {
  std::string text;  // the value, with quotes and escapes removed
  bool quoted = false;
  int line = 0;
  int column = 0;
};

struct ConfigEntry {
  kiv::FourCC keyword = 0;
  std::string keywordText;  // the four bytes as written
  int line = 0;
  int column = 0;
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
void tokenizeLine(std::string_view line, int lineNumber, int columnBase, const std::string& file,
                  std::vector<Token>* tokens, std::vector<Diagnostic>* diagnostics);

// A token's text for a message: in single quotes, control bytes as \xNN, cut
// after 60 bytes.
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
  // A decimal real, whatever the locale; also nan and inf.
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
  void report(const Token* at, Severity severity, std::string message);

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

}  // namespace kivhost

#endif  // KIVCAM_HOST_CONFIG_READER_H
