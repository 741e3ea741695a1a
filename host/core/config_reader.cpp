#include "host/core/config_reader.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <iterator>
#include <system_error>

#include "host/core/text_format.h"

namespace kivhost {
namespace {

bool isBlank(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f';
}

}  // namespace

namespace {

bool endsToken(char c) {
  return isBlank(c) || c == '#' || c == ';';
}

}  // namespace

void tokenizeLine(std::string_view line, std::int64_t lineNumber, std::int64_t columnBase,
                  const std::string& file, std::vector<Token>* tokens,
                  std::vector<Diagnostic>* diagnostics) {
  const auto columnOf = [&](std::size_t at) { return columnBase + static_cast<std::int64_t>(at); };
  const auto add = [&](std::size_t at, Severity severity, std::string message) -> Diagnostic& {
    diagnostics->push_back({file, lineNumber, columnOf(at), severity, std::move(message)});
    return diagnostics->back();
  };
  bool first = true;
  std::size_t i = 0;
  while (i < line.size()) {
    const char c = line[i];
    if (isBlank(c)) {
      ++i;
      continue;
    }
    if (c == '#' || c == ';') return;
    Token token;
    token.line = lineNumber;
    token.column = columnOf(i);
    token.firstOnLine = first;
    first = false;
    const std::size_t start = i;
    if (c == '"') {
      const std::size_t open = i++;
      bool closed = false;
      bool reportedEscape = false;  // one finding a token, however many
      while (i < line.size()) {
        // The run up to the next quote or backslash goes in whole.
        std::size_t end = i;
        while (end < line.size() && line[end] != '"' && line[end] != '\\') ++end;
        token.text.append(line.data() + i, end - i);
        i = end;
        if (i == line.size()) break;
        if (line[i] == '"') {
          closed = true;
          ++i;
          break;
        }
        if (i + 1 < line.size() && (line[i + 1] == '"' || line[i + 1] == '\\')) {
          token.text += line[i + 1];
          i += 2;
          continue;
        }
        if (!reportedEscape) {
          const bool last = i + 1 >= line.size() || line[i + 1] == '\r';
          const std::string next =
              last ? std::string()
                   : std::string(line.substr(i + 1, characterLength(line.substr(i + 1))));
          Diagnostic& d = add(i, Severity::kError,
                              (last ? std::string("a backslash at the end of the line")
                                    : "unknown escape '\\" + shownText(next) + "'") +
                                  " in quoted text: only \\\" and \\\\ are escapes; write "
                                  "\\\\ for a backslash");
          d.length = 1 + next.size();
          d.fixIts.push_back({lineNumber, columnOf(i), 1, "\\\\"});
          reportedEscape = true;
        }
        ++i;
      }
      if (!closed) {
        std::size_t end = line.size();
        if (end > open + 1 && line[end - 1] == '\r') --end;
        Diagnostic& d =
            add(end, Severity::kError,
                "unterminated quoted text: the line ends before the closing \" (a quoted text "
                "does not go on to the next line)");
        d.notes.push_back({lineNumber, columnOf(open), 1, "the quoted text opens here"});
        return;
      }
      if (i < line.size() && !endsToken(line[i])) {
        add(i, Severity::kError, "expected a blank after the closing quote");
        while (i < line.size() && !isBlank(line[i])) ++i;
        continue;
      }
      token.quoted = true;
    } else {
      bool reportedQuote = false;
      while (i < line.size() && !endsToken(line[i])) {
        if (line[i] == '"' && !reportedQuote) {
          add(i, Severity::kError, "a quote inside a value: put the whole value in quotes");
          reportedQuote = true;
        }
        ++i;
      }
      token.text.assign(line.data() + start, i - start);
      // "Car#1": a comment that starts right after a value, with more after it.
      if (i < line.size() && (line[i] == '#' || line[i] == ';')) {
        std::size_t word = i;
        while (word < line.size() && !isBlank(line[word])) ++word;
        if (word > i + 1) token.glued = word - i;
      }
    }
    token.length = i - start;
    tokens->push_back(std::move(token));
  }
}

namespace {

bool isEntryHeader(const Token& token) {
  return !token.quoted && token.text.size() == 5 && token.text[4] == ':';
}

kiv::FourCC fourCCOf(std::string_view bytes) {
  kiv::FourCC code = 0;
  for (int i = 0; i < 4; ++i) {
    code = (code << 8) | static_cast<unsigned char>(bytes[static_cast<std::size_t>(i)]);
  }
  return code;
}

// An upper bound of the values on the lines of rest up to the next entry: its
// blank-separated runs, comments left out. It sees an entry's first line as
// the parser does, so every line is scanned once however many entries follow.
std::size_t estimateValues(std::string_view rest) {
  std::size_t runs = 0;
  while (!rest.empty()) {
    const std::size_t end = rest.find('\n');
    const std::string_view line = rest.substr(0, end);
    rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
    bool first = true;
    for (std::size_t i = 0; i < line.size();) {
      while (i < line.size() && isBlank(line[i])) ++i;
      if (i == line.size() || line[i] == '#' || line[i] == ';') break;
      const std::size_t start = i;
      while (i < line.size() && !isBlank(line[i]) && line[i] != '#' && line[i] != ';') ++i;
      if (first && line[start] != '"' && i - start == 5 && line[i - 1] == ':') return runs;
      first = false;
      ++runs;
    }
  }
  return runs;
}

}  // namespace

std::string quoteForMessage(const std::string& text) {
  const std::size_t kept = cutAtCharacter(text, 60);
  std::string shown = shownText(std::string_view(text).substr(0, kept));
  if (kept < text.size()) shown += "...";
  return "'" + shown + "'";
}

const char* severityText(Severity severity) {
  switch (severity) {
    case Severity::kError:
      return "error";
    case Severity::kWarning:
      return "warning";
    case Severity::kNote:
      return "note";
  }
  return "error";
}

std::string formatDiagnostic(const Diagnostic& d) {
  return d.file + ":" + std::to_string(d.line) + ":" + std::to_string(d.column) + ": " +
         severityText(d.severity) + ": " + d.message;
}

std::string formatNote(const std::string& file, const Note& note) {
  return file + ":" + std::to_string(note.line) + ":" + std::to_string(note.column) +
         ": note: " + note.message;
}

std::string fourCCText(kiv::FourCC code) {
  std::string text;
  for (int shift = 24; shift >= 0; shift -= 8) {
    const unsigned char byte = static_cast<unsigned char>(code >> shift);
    if (byte < 0x20 || byte >= 0x7F) {
      text += "\\x";
      appendHex(text, byte);
    } else {
      text += static_cast<char>(byte);
    }
  }
  return text;
}

namespace {

// True when the file starts as UTF-16 text does: its byte-order mark, or an
// ASCII character with a zero byte beside it.
bool looksUtf16(std::string_view text) {
  if (text.substr(0, 2) == "\xFF\xFE" || text.substr(0, 2) == "\xFE\xFF") return true;
  if (text.size() < 4) return false;
  const auto zero = [&](std::size_t i) { return text[i] == '\0'; };
  return (!zero(0) && zero(1) && !zero(2) && zero(3)) ||
         (zero(0) && !zero(1) && zero(2) && !zero(3));
}

// The keyword a slip at the start of a line was likely meant to be ("num_" or
// "posi"), or nullptr: a near miss of either (one edit, any case) written with
// a ':' but not as four bytes and ':'. Exact keywords (any case) written
// without their ':', or with a blank before it, count too.
const char* meantKeyword(std::string_view word, std::size_t maxDistance) {
  const std::string lower = asciiLower(word);
  for (const char* keyword : {"num_", "posi"}) {
    if (editDistance(lower, keyword, maxDistance) <= maxDistance) return keyword;
  }
  return nullptr;
}

// A finding for a line whose first tokens look like a keyword entry that is
// not written as one (pos:, posi without ':', posi :), added to *diagnostics.
void reportKeywordSlip(const std::vector<Token>& values, std::size_t first, const std::string& file,
                       std::vector<Diagnostic>* diagnostics) {
  const Token& token = values[first];
  if (token.quoted || token.text.empty()) return;
  const bool colonApart = first + 1 < values.size() && values[first + 1].line == token.line &&
                          !values[first + 1].quoted && values[first + 1].text == ":";
  const std::size_t onLine = values.size() - first;
  const char* keyword = nullptr;
  std::string message;
  std::size_t replaced = token.length;
  if (token.text.back() == ':' && token.text.size() > 1) {
    keyword = meantKeyword(std::string_view(token.text).substr(0, token.text.size() - 1), 1);
    if (keyword != nullptr) {
      message = quoteForMessage(token.text) +
                " is not a keyword entry, which starts with four bytes and ':'";
    }
  } else if (colonApart) {
    keyword = meantKeyword(token.text, 1);
    if (keyword != nullptr) {
      message = quoteForMessage(token.text) +
                " and ':' are apart: a keyword entry starts with four bytes and ':', with no "
                "blank between";
      replaced = static_cast<std::size_t>(values[first + 1].column - token.column) + 1;
    }
  } else if (onLine <= 2) {
    keyword = meantKeyword(token.text, 0);
    if (keyword != nullptr) {
      message = quoteForMessage(token.text) + " without ':' is not a keyword entry";
    }
  }
  if (keyword == nullptr) return;
  diagnostics->push_back({file, token.line, token.column, Severity::kError,
                          message +
                              ", so what follows belongs to the entry before; did you mean '" +
                              keyword + ":'?"});
  diagnostics->back().length = replaced;
  diagnostics->back().fixIts.push_back(
      {token.line, token.column, replaced, std::string(keyword) + ":"});
}

// A carriage return that no line feed follows is a blank to the host, not a
// line end: a file saved with CR alone is one long line. The finding is an
// error when an entry hides behind one (its records would never be read as
// its own), a warning otherwise; one a file.
bool reportLoneCarriageReturn(std::string_view line, std::int64_t lineNumber,
                              std::int64_t columnBase, const std::string& file,
                              std::vector<Diagnostic>* diagnostics) {
  std::size_t at = line.find('\r');
  std::size_t firstLone = std::string_view::npos;
  for (; at != std::string_view::npos && at + 1 < line.size(); at = line.find('\r', at + 1)) {
    if (firstLone == std::string_view::npos) firstLone = at;
    std::size_t word = at + 1;
    while (word < line.size() && isBlank(line[word])) ++word;
    std::size_t end = word;
    while (end < line.size() && !endsToken(line[end])) ++end;
    if (end - word == 5 && line[word] != '"' && line[end - 1] == ':') {
      diagnostics->push_back(
          {file, lineNumber, columnBase + static_cast<std::int64_t>(at), Severity::kError,
           "a carriage return without a line feed: the host ends lines only at a line feed, so " +
               quoteForMessage(std::string(line.substr(word, 5))) +
               " after it is a value of the entry before, not an entry of its own (a file saved "
               "with CR line ends); save the file with LF or CRLF line ends"});
      return true;
    }
  }
  if (firstLone == std::string_view::npos) return false;
  diagnostics->push_back(
      {file, lineNumber, columnBase + static_cast<std::int64_t>(firstLone), Severity::kWarning,
       "a carriage return without a line feed: the host reads it as a blank, not as a line end"});
  return true;
}

}  // namespace

ParsedConfig parseConfig(std::string_view text, const std::string& fileName) {
  ParsedConfig config;
  config.file = fileName;
  if (looksUtf16(text)) {
    // Every other byte is zero: reading on would make a finding of each.
    config.diagnostics.push_back(
        {fileName, 1, 1, Severity::kError,
         "the file is UTF-16 (what Windows Notepad saves as \"Unicode\"), but the host reads "
         "UTF-8: save it as UTF-8; nothing of it is read"});
    return config;
  }
  std::int64_t columnBase = 1;
  text = withoutByteOrderMark(text);  // columns count after the mark
  std::int64_t lineNumber = 0;
  bool reportedStray = false;
  bool reportedCarriageReturn = false;
  std::vector<Token> stray;  // values before the first entry, reported once
  while (!text.empty()) {
    ++lineNumber;
    const std::size_t end = text.find('\n');
    const std::string_view line = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    if (!reportedCarriageReturn) {
      reportedCarriageReturn =
          reportLoneCarriageReturn(line, lineNumber, columnBase, fileName, &config.diagnostics);
    }
    // Tokens go straight behind the current entry's values; a line that turns
    // out to start an entry moves its tokens to the new one.
    std::vector<Token>& values = config.entries.empty() ? stray : config.entries.back().values;
    const std::size_t first = values.size();
    tokenizeLine(line, lineNumber, columnBase, fileName, &values, &config.diagnostics);
    columnBase = 1;
    if (values.size() > first && isEntryHeader(values[first])) {
      ConfigEntry entry;
      entry.keywordText = values[first].text.substr(0, 4);
      entry.keyword = fourCCOf(entry.keywordText);
      entry.line = values[first].line;
      entry.column = values[first].column;
      // Room for all its values at once: one growth of a vector of hundreds of
      // thousands of tokens costs more than the parse itself.
      entry.values.reserve(values.size() - first - 1 + estimateValues(text));
      entry.values.assign(
          std::make_move_iterator(values.begin() + static_cast<std::ptrdiff_t>(first) + 1),
          std::make_move_iterator(values.end()));
      values.resize(first);
      config.entries.push_back(std::move(entry));
      continue;
    }
    if (values.size() > first) reportKeywordSlip(values, first, fileName, &config.diagnostics);
    if (&values == &stray && !stray.empty()) {
      if (!reportedStray) {
        config.diagnostics.push_back(
            {fileName, stray[first].line, stray[first].column, Severity::kError,
             "value " + quoteForMessage(stray[first].text) +
                 " before the first keyword entry (a line starting with four bytes and ':')"});
        reportedStray = true;
      }
      stray.clear();
    }
  }
  return config;
}

bool parseInteger(std::string_view text, std::int32_t* value) {
  if (!text.empty() && text[0] == '+') {
    text.remove_prefix(1);
    if (!text.empty() && text[0] == '-') return false;
  }
  std::int32_t parsed = 0;
  const auto result = std::from_chars(text.data(), text.data() + text.size(), parsed, 10);
  if (result.ec != std::errc() || result.ptr != text.data() + text.size()) return false;
  *value = parsed;
  return true;
}

bool parseReal(std::string_view text, double* value) {
  if (!text.empty() && text[0] == '+') {
    text.remove_prefix(1);
    if (!text.empty() && (text[0] == '-' || text[0] == '+')) return false;
  }
  if (text.empty()) return false;
  double parsed = 0.0;
  const auto result =
      std::from_chars(text.data(), text.data() + text.size(), parsed, std::chars_format::general);
  if (result.ec != std::errc() || result.ptr != text.data() + text.size()) return false;
  *value = parsed;
  return true;
}

RealRange realRange(std::string_view text) {
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) text.remove_prefix(1);
  if (text.empty() || text[0] == '+' || text[0] == '-') return RealRange::kOther;
  double ignored = 0.0;
  const auto result =
      std::from_chars(text.data(), text.data() + text.size(), ignored, std::chars_format::general);
  if (result.ec != std::errc::result_out_of_range || result.ptr != text.data() + text.size()) {
    return RealRange::kOther;
  }
  // The decimal exponent of the first significant digit says which end of the
  // range the value left: digits, an optional point and digits, then e and the
  // exponent (from_chars has read the whole token, so the form is sound).
  std::int64_t magnitude = 0;  // the first significant digit's place, 10^magnitude
  bool seenPoint = false, seenDigit = false;
  std::int64_t leadingZerosAfterPoint = 0, digitsBeforePoint = 0;
  std::size_t i = 0;
  for (; i < text.size() && text[i] != 'e' && text[i] != 'E'; ++i) {
    if (text[i] == '.') {
      seenPoint = true;
    } else if (!seenDigit && text[i] == '0') {
      if (seenPoint) ++leadingZerosAfterPoint;
    } else {
      if (!seenDigit && seenPoint) magnitude = -(leadingZerosAfterPoint + 1);
      seenDigit = true;
      if (!seenPoint) ++digitsBeforePoint;
    }
  }
  if (!seenDigit) return RealRange::kUnderflow;  // zeros with a huge exponent are still 0
  if (digitsBeforePoint > 0) magnitude = digitsBeforePoint - 1;
  std::int64_t exponent = 0;
  if (i < text.size()) {
    std::string_view digits = text.substr(i + 1);
    const bool negative = !digits.empty() && digits[0] == '-';
    if (!digits.empty() && (digits[0] == '-' || digits[0] == '+')) digits.remove_prefix(1);
    for (const char d : digits) {
      if (exponent < 100000000) exponent = exponent * 10 + (d - '0');
    }
    if (negative) exponent = -exponent;
  }
  return magnitude + exponent > 0 ? RealRange::kOverflow : RealRange::kUnderflow;
}

EntryReader::EntryReader(const ConfigEntry& entry, const std::string& file,
                         std::vector<Diagnostic>* diagnostics)
    : entry_(entry), file_(file), diagnostics_(diagnostics) {}

Diagnostic* EntryReader::report(const Token* at, Severity severity, std::string message) {
  if (diagnostics_ == nullptr) return nullptr;
  const std::int64_t line = at != nullptr ? at->line : entry_.line;
  const std::int64_t column = at != nullptr ? at->column : entry_.column;
  diagnostics_->push_back({file_, line, column, severity, std::move(message)});
  Diagnostic& d = diagnostics_->back();
  d.length = at != nullptr && at->length > 0 ? at->length : 1;
  return &d;
}

const Token* EntryReader::take(const char* expected) {
  if (next_ < entry_.values.size()) return &entry_.values[next_++];
  // Once per entry: every later read past the end is the same fault, and a
  // count in the millions would otherwise make millions of findings.
  if (reportedMissing_) return nullptr;
  reportedMissing_ = true;
  report(nullptr, Severity::kError,
         "value missing: " + entry_.keywordText + ": expected " + expected + " as value " +
             std::to_string(next_ + 1) + ", but the entry has only " +
             std::to_string(entry_.values.size()));
  return nullptr;
}

namespace {

bool allDigits(std::string_view text) {
  if (!text.empty() && (text[0] == '-' || text[0] == '+')) text.remove_prefix(1);
  return !text.empty() &&
         std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

void EntryReader::reportQuotedNumber(const Token& token, const char* kind) {
  Diagnostic* d =
      report(&token, Severity::kError,
             std::string("expected ") + kind + ", found the text " + quoteForMessage(token.text) +
                 " in double quotes: numbers take no quotes; write " + token.text);
  if (d != nullptr) d->fixIts.push_back({token.line, token.column, token.length, token.text});
}

bool EntryReader::readInteger(std::int32_t* destination) {
  const Token* token = take("an integer");
  if (token == nullptr) return false;
  std::int32_t value = 0;
  if (token->quoted && parseInteger(token->text, &value)) {
    reportQuotedNumber(*token, "a decimal integer");
    return false;
  }
  if (token->quoted || !parseInteger(token->text, &value)) {
    if (!token->quoted && allDigits(token->text)) {
      report(token, Severity::kError,
             "integer " + token->text +
                 " is out of range: a 32-bit integer is -2147483648 to 2147483647");
    } else {
      report(token, Severity::kError,
             "expected a decimal integer (32-bit), found " + quoteForMessage(token->text));
    }
    return false;
  }
  *destination = value;
  return true;
}

bool EntryReader::readReal(double* destination) {
  const Token* token = take("a real");
  if (token == nullptr) return false;
  double value = 0.0;
  if (token->quoted) {
    if (parseReal(token->text, &value) || realRange(token->text) != RealRange::kOther) {
      reportQuotedNumber(*token, "a decimal real");
    } else {
      report(token, Severity::kError,
             "expected a decimal real, found " + quoteForMessage(token->text));
    }
    return false;
  }
  if (parseReal(token->text, &value)) {
    *destination = value;
    return true;
  }
  const RealRange range = realRange(token->text);
  if (range == RealRange::kUnderflow) {
    // The nearest double is 0 (with the sign written): a real, if not the one meant.
    report(token, Severity::kWarning,
           "real " + quoteForMessage(token->text) +
               " is too small for a double (below 4.9e-324 in magnitude): it is read as 0");
    *destination = token->text[0] == '-' ? -0.0 : 0.0;
    return true;
  }
  if (range == RealRange::kOverflow) {
    report(token, Severity::kError,
           "real " + quoteForMessage(token->text) +
               " is out of range: a double holds at most 1.7976931348623157e308 in magnitude");
    return false;
  }
  std::string hint;
  std::string replacement;
  const std::size_t commas =
      static_cast<std::size_t>(std::count(token->text.begin(), token->text.end(), ','));
  if (commas == 1) {
    std::string dotted = token->text;
    dotted[dotted.find(',')] = '.';
    if (parseReal(dotted, &value)) {
      hint = ": the decimal separator is '.', as in " + dotted;
      replacement = dotted;
    }
  }
  if (commas >= 1 && replacement.empty()) {
    std::string spaced = token->text;
    std::replace(spaced.begin(), spaced.end(), ',', ' ');
    std::vector<Token> parts;
    std::vector<Diagnostic> ignored;
    tokenizeLine(spaced, 1, 1, file_, &parts, &ignored);
    const bool allReals =
        parts.size() == commas + 1 && std::all_of(parts.begin(), parts.end(), [](const Token& t) {
          double v = 0.0;
          return parseReal(t.text, &v);
        });
    if (allReals) {
      hint = ": values are separated by blanks, not by ','";
      replacement = spaced;
    }
  }
  Diagnostic* d = report(token, Severity::kError,
                         "expected a decimal real, found " + quoteForMessage(token->text) + hint);
  if (d != nullptr && !replacement.empty()) {
    d->fixIts.push_back({token->line, token->column, token->length, replacement});
  }
  return false;
}

bool EntryReader::readText(char* destination, std::int32_t length) {
  const Token* token = take("a text");
  if (token == nullptr) return false;
  if (length < 1) return false;
  const std::size_t room = static_cast<std::size_t>(length) - 1;
  const std::size_t kept = token->text.size() < room ? token->text.size() : room;
  if (kept < token->text.size()) {
    // The message shows the name cut where a character ends, the camera keeps
    // all room bytes.
    const std::size_t shown = cutAtCharacter(token->text, room);
    report(token, Severity::kWarning,
           "text of " + std::to_string(token->text.size()) + " bytes cut to " +
               std::to_string(room) + ": " + quoteForMessage(token->text.substr(0, shown)) +
               (shown < room
                    ? " and " + plural(room - shown, "byte", "bytes") + " of the character after it"
                    : std::string()));
  }
  std::memcpy(destination, token->text.data(), kept);
  destination[kept] = '\0';
  return true;
}

void EntryReader::finish() {
  if (next_ >= entry_.values.size()) return;
  const std::size_t left = entry_.values.size() - next_;
  report(&entry_.values[next_], Severity::kWarning,
         "value left over: " + entry_.keywordText + ": " + std::to_string(left) +
             (left == 1 ? " value was" : " values were") + " not read, starting with " +
             quoteForMessage(entry_.values[next_].text));
}

}  // namespace kivhost
