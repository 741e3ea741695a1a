// How one record of a "posi" entry lies in the file, as its lines show it:
// the words of its name, its coordinates and the values too many that a slip
// leaves, and the tests on values that find where a record starts.
#ifndef KIVCAM_HOST_CHECK_RECORD_LAYOUT_H
#define KIVCAM_HOST_CHECK_RECORD_LAYOUT_H

#include <cstddef>
#include <optional>
#include <string>

#include "host/config/config_syntax.h"
#include "host/report/diagnostic.h"

namespace kivhost {

inline const char* const kAxisNames[] = {"x", "y", "z"};

// How one record lies in the file, as its lines show it: the words of its
// name (more than one where a name with blanks lacks its quotes), the
// coordinates it has before the next record's name (fewer than three where
// one is missing), and the numbers that end its line after them, fewer than
// a record (values too many).
struct RecordLayout {
  std::size_t nameWords = 1;
  std::optional<Diagnostic> unquotedWords;  // the finding of the name's words
  std::string name;                         // its words, as one
  std::size_t coordinates = 0;
  std::size_t extra = 0;
  Token last;  // its last value before any value too many
  Token firstExtra, lastExtra;
  std::optional<Token> next;  // the value after it, when the posi has one

  std::size_t values() const { return nameWords + coordinates + extra; }
};

// A value that a real was likely meant to be: a real, or a number written
// amiss ("1,5", "1e400"), unquoted; or a real in quotes.
bool numberLike(const Token& t);

// A value in a record's coordinates that starts the next record instead: a
// word at the start of a line, or a text in quotes.
bool startsRecord(const Token& t);

// "1.20-0.35": two reals with no blank between them (the sign of the second
// where an exponent's cannot be), with the blank; "" for anything else.
std::string runTogether(const Token& value);

// How many reals a value is when its ',' are taken for blanks ("1,2,3": 3),
// when it is more than one that way; else 1.
std::size_t separatedValues(const Token& value);

}  // namespace kivhost

#endif  // KIVCAM_HOST_CHECK_RECORD_LAYOUT_H
