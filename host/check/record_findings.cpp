// The record findings: the look past an unquoted name, and the coordinate
// rules of the camera's position and view value.
#include "host/check/record_findings.h"

#include <cmath>
#include <cstring>
#include <limits>

#include "host/text/numbers.h"
#include "host/text/text_format.h"

namespace kivhost {

// Reported as the cause, before the reader's "expected a decimal real".
std::optional<Diagnostic> UnquotedNameScan::find(EntryReader& reader, const Token& nameToken,
                                                 const std::string& record, const std::string& file,
                                                 std::size_t* words) {
  *words = 0;
  // A run of words that no number ended was seen already: a name inside it
  // is followed by the same words and the same end (no rescan of the line).
  if (nameToken.line == runLine_ && nameToken.column < runEnd_) {
    return std::nullopt;
  }
  double number = 0.0;
  // A word, not a number written wrongly ("1,5", "1e400"): it starts as no
  // number does.
  const auto isWord = [&](const Token& t) {
    const char c = t.text.empty() ? '0' : t.text[0];
    return !t.quoted && !t.firstOnLine && t.line == nameToken.line &&
           std::strchr("0123456789+-.", c) == nullptr && !parseReal(t.text, &number);
  };
  std::size_t wordCount = 0;
  std::string firstWord;
  std::string joined = nameToken.text;
  std::int64_t lastColumn = 0;
  std::size_t lastLength = 0;
  bool numberAfter = false;
  std::int64_t runEnd = std::numeric_limits<std::int64_t>::max();
  reader.lookAhead([&](const Token& t) {
    if (isWord(t)) {
      if (wordCount == 0) firstWord = t.text;
      ++wordCount;
      joined += " " + t.text;
      lastColumn = t.column;
      lastLength = t.length;
      return true;
    }
    if (t.line == nameToken.line) runEnd = t.column;
    numberAfter = t.line == nameToken.line && parseReal(t.text, &number);
    return false;
  });
  if (wordCount == 0 || !numberAfter) {
    runLine_ = nameToken.line;
    runEnd_ = runEnd;
    return std::nullopt;
  }
  const std::size_t span = static_cast<std::size_t>(lastColumn - nameToken.column) + lastLength;
  Diagnostic d(file, nameToken.line, nameToken.column, RuleId::kUnquotedName,
               "the name of " + record + " is " + quoteForMessage(nameToken.text) + ", and " +
                   quoteForMessage(firstWord) +
                   " after it is read as its x: a name with blanks needs double quotes, as in " +
                   quotedToken(joined));
  d.length = span;
  d.fixIts.push_back({nameToken.line, nameToken.column, span, quotedToken(joined)});
  *words = wordCount;
  return d;
}

bool coordinateIsPlain(double value, bool isZ) {
  constexpr double kTwoTo31 = 2147483648.0;
  return std::isfinite(value) && (!isZ || std::fabs(value) < kTwoTo31);
}

std::optional<Diagnostic> coordinateFinding(const Token& token, const char* axis, const char* name,
                                            double value, const std::string& file) {
  const bool isZ = axis[0] == 'z';
  if (coordinateIsPlain(value, isZ)) return std::nullopt;
  const std::string what = std::string(axis) + " of " + quoteForMessage(name);
  std::optional<Diagnostic> d;
  if (std::isnan(value)) {
    d.emplace(file, token.line, token.column, RuleId::kNonFiniteCoordinate,
              what + " is not a number (nan): the camera's position would not be one either" +
                  (isZ ? "; the view value takes k = 0" : ""));
  } else if (std::isinf(value)) {
    d.emplace(file, token.line, token.column, RuleId::kNonFiniteCoordinate,
              what + " is infinite (" + exactRealText(value) +
                  "): the camera's position would be infinite" +
                  (isZ ? "; the view value takes k = 2147483647" : ""));
  } else {
    d.emplace(file, token.line, token.column, RuleId::kHugeZ,
              what + " is " + exactRealText(value) +
                  ", whose magnitude is 2^31 or more: the view value takes k = 2147483647 in "
                  "place of |z| truncated");
  }
  d->length = token.length > 0 ? token.length : 1;
  return d;
}

}  // namespace kivhost
