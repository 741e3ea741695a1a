// The stand-in host's configuration syntax: its tokens, the parser that splits
// a text into entries, and the cursor over an entry's values.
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
#ifndef KIVCAM_HOST_CONFIG_CONFIG_SYNTAX_H
#define KIVCAM_HOST_CONFIG_CONFIG_SYNTAX_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "host/report/diagnostic.h"
#include "kivcam/interface.h"

namespace kivhost {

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

// Where an entry's values stand in the text it was parsed from: bytes begin to
// end of text, begin on line `line`, whose first byte is at lineStart. The
// values are tokenized again from there when they are read, so that an entry
// costs no memory of the order of its values.
struct ValueSpan {
  std::string_view text;
  std::size_t begin = 0;
  std::size_t end = 0;
  std::size_t lineStart = 0;
  std::int64_t line = 0;
  // The line of the next entry, where this one's lines end; INT64_MAX for the
  // last entry.
  std::int64_t endLine = 0;
};

// The valueCount of an entry parsed without counting its values.
constexpr std::size_t kValuesNotCounted = static_cast<std::size_t>(-1);

struct ConfigEntry {
  kiv::FourCC keyword = 0;
  std::string keywordText;  // the four bytes as written
  std::int64_t line = 0;
  std::int64_t column = 0;
  std::size_t valueCount = 0;  // the entry's values, or kValuesNotCounted
  ValueSpan span;              // where they are; valid while the parsed text lives
};

// The next token of line (without its '\n') from byte *at on, into *token; false
// when the line has no more (its end, or a comment). A token in double quotes
// may hold blanks, with \" and \\ as its escapes; '#' or ';' outside quotes
// starts a comment; '\r' counts as a blank. The line's first byte is column
// columnBase. Faults are added to *diagnostics (when not null) as errors of file.
bool nextTokenOnLine(std::string_view line, std::size_t* at, std::int64_t lineNumber,
                     std::int64_t columnBase, const std::string& file, Token* token,
                     std::vector<Diagnostic>* diagnostics);

// Splits one line (without its '\n') into tokens, appended to *tokens, as
// nextTokenOnLine finds them.
void tokenizeLine(std::string_view line, std::int64_t lineNumber, std::int64_t columnBase,
                  const std::string& file, std::vector<Token>* tokens,
                  std::vector<Diagnostic>* diagnostics);

// A line that holds one record as a well-formed file writes it, and nothing
// else: a name, then three values, apart by blanks, then at most a comment
// after a blank. The name is in double quotes without an escape, or unquoted
// without ':'; it holds 1 to 47 bytes of printable ASCII. The values are
// unquoted runs of printable ASCII without '"', '#', ';', '\\' or ':'. Such a
// line tokenizes without a fault into four values, none of which starts an
// entry or is read as a keyword written amiss, and a name read from it is
// never cut; no carriage return may stand in it but the last byte, that of a
// CRLF line end. Places are bytes from the line's start.
struct RegularLine {
  std::size_t tokenBegin = 0;  // the name's token, quotes included
  std::size_t tokenLength = 0;
  std::size_t nameBegin = 0;  // its text, quotes excluded
  std::size_t nameLength = 0;
  bool quoted = false;
  std::size_t valueBegin[3] = {};
  std::size_t valueLength[3] = {};
};

// Whether line (without its '\n') is such a line, its parts in *regular.
bool scanRegularLine(std::string_view line, RegularLine* regular);

// Whether regular lines take the quick way through the parser and the
// reader (on unless a test turns it off to hold the two ways against each
// other). Either way the same entries, values and findings come out.
bool regularLinesFast();
void setRegularLinesFast(bool on);

// Splits a configuration text into entries one at a time, in one pass: memory
// does not grow with the text, and each byte is looked at a bounded number of
// times. The text MUST outlive the parser and the entries it gives.
class ConfigParser {
 public:
  // Syntax faults go to *findings (when not null) as the lines are passed,
  // each whole when it is added. Without findings and with countValues
  // false, only the first token of each line after a header is looked at,
  // to find where the entry ends: its valueCount is kValuesNotCounted, and a
  // reader finds the end of its values at the span's end. A host whose
  // reads report nothing needs no more, and so does not scan every value of
  // the file twice.
  ConfigParser(std::string_view text, const std::string& fileName, FindingSink* findings,
               bool countValues = true);

  // The next entry (its values not stored: see ConfigEntry::span); false when
  // the text has no more.
  bool next(ConfigEntry* entry);

  // The lines written as keyword entries amiss (pos:, posi :, num_:2) that
  // the lines parsed so far hold, each an error with the keyword meant as
  // its fix-it, and emptied: not added to the findings, so that what the
  // slip leads to can be added to it as notes. (Past kMaxKeptFindings held,
  // they go to the findings at once.)
  std::vector<Diagnostic> takeKeywordSlips() { return std::move(slips_); }

 private:
  // Passes the tokens of the current line from lineAt_, counting them as
  // values of the entry being scanned; stops early at a line's first token
  // that starts an entry, and answers true then.
  bool scanLine(bool lineStart, std::size_t* values);
  bool nextLine();
  // The next token of line from lineAt_ on, its faults passed to findings_.
  bool nextToken(std::string_view line, Token* token);

  std::string_view text_;
  std::string file_;
  FindingSink* findings_;
  bool countValues_ = true;
  std::vector<Diagnostic> tokenFaults_;  // those of one token, before they are passed
  std::vector<Diagnostic> slips_;        // keyword slips, until taken
  std::size_t lineStart_ = 0;            // the current line: its first byte, its end
  std::size_t lineEnd_ = 0;
  std::size_t lineAt_ = 0;  // where its scan stands, from lineStart_
  std::int64_t lineNumber_ = 0;
  bool started_ = false;
  bool reportedStray_ = false;
  bool reportedCarriageReturn_ = false;
  bool pending_ = false;  // a header was found at the end of the last scan
  Token header_;          //   it, and where its values begin
  std::size_t headerLineStart_ = 0;
};

// Passes over the values of a span in order, tokenizing as it goes; the
// syntax faults were reported when the span was parsed, so none is here.
class ValueCursor {
 public:
  ValueCursor() = default;
  explicit ValueCursor(const ValueSpan& span);
  bool next(Token* token);

  // Moves on to the start of the line that holds the next value, past
  // blank and comment lines (at a line's start, the cursor stays); false
  // when a value is left on the current line after where it stands, or none
  // is left, and where it stands then is of no use.
  bool toLineOfNext();
  // The line the cursor stands on (without its '\n'), its number, and where
  // in it the cursor stands.
  std::string_view line() const { return span_.text.substr(lineStart_, lineEnd_ - lineStart_); }
  std::int64_t lineNumber() const { return line_; }
  std::size_t at() const { return at_; }
  // Stands at byte at of the current line.
  void moveTo(std::size_t at) { at_ = at; }

 private:
  ValueSpan span_;
  std::size_t lineStart_ = 0;
  std::size_t lineEnd_ = 0;
  std::size_t at_ = 0;  // in the line
  std::int64_t line_ = 0;
};

// A printable form of a FourCC: its four bytes, with any unprintable byte as \xNN.
std::string fourCCText(kiv::FourCC code);

// The FourCC of the first four bytes of text (it has at least four).
kiv::FourCC fourCCOf(std::string_view text);

// text as a token in double quotes writes it: with \" and \\ for the quote
// and the backslash.
std::string quotedToken(std::string_view text);

// The keyword a slip was likely meant to be ("num_" or "posi"), or nullptr:
// word in any case at most maxDistance edits from either.
const char* meantKeyword(std::string_view word, std::size_t maxDistance);

}  // namespace kivhost

#endif  // KIVCAM_HOST_CONFIG_CONFIG_SYNTAX_H
