/*
 * Turns configuration text into keyword entries and hands each entry's values out as integers,
 * reals or text. ConfigParser walks the text line by line and records, per entry, only the span
 * its values occupy and their count. ValueCursor splits such a span into tokens again, either to
 * fill the entry's value list in parseConfig or one at a time for EntryReader when that list was
 * not filled. Both passes use nextTokenOnLine, so the count from the first matches the tokens of
 * the second; the second passes no diagnostics, which keeps faults from being reported twice.
 */
#include "host/core/config_reader.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <system_error>

#include "host/core/text_format.h"

namespace kivhost {
namespace {

// '\r' is a blank, so CRLF line ends leave nothing behind in a value. '\n' is absent because lines
// are split at it beforehand.
bool isBlank(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f';
}

}  // namespace

// Reads one token from *at on and leaves *at just past it, so repeated calls walk the line. With
// columnBase 1, "Blue 0.1" gives Blue at column 1 with *at 4, then 0.1 at column 6. On false, *at
// is the line's size and *token may hold remains of a rejected text.
bool nextTokenOnLine(std::string_view line, std::size_t* at, int lineNumber, int columnBase,
                     const std::string& file, Token* token, std::vector<Diagnostic>* diagnostics) {
  auto error = [&](std::size_t where, std::string message) {
    if (diagnostics == nullptr) return;
    diagnostics->push_back({file, lineNumber, columnBase + static_cast<int>(where),
                            Severity::kError, std::move(message)});
  };
  std::size_t i = *at;
  while (i < line.size()) {
    const char c = line[i];
    if (isBlank(c)) {
      ++i;
      continue;
    }
    // Leaving the loop drops the rest of the line. A '#' or ';' inside quotes does not get here,
    // since the quoted branch consumes it.
    if (c == '#' || c == ';') break;
    token->text.clear();
    token->quoted = false;
    token->line = lineNumber;
    token->column = columnBase + static_cast<int>(i);
    if (c == '"') {
      const std::size_t open = i++;
      bool closed = false;
      while (i < line.size()) {
        // The run up to the next quote or backslash goes in whole.
        std::size_t end = i;
        while (end < line.size() && line[end] != '"' && line[end] != '\\') ++end;
        token->text.append(line.data() + i, end - i);
        i = end;
        if (i == line.size()) break;
        if (line[i] == '"') {
          closed = true;
          ++i;
          break;
        }
        // Both bytes are skipped together, so an escaped quote cannot be taken for the closing
        // one.
        if (i + 1 < line.size() && (line[i + 1] == '"' || line[i + 1] == '\\')) {
          token->text += line[i + 1];
          i += 2;
          continue;
        }
        error(i, "unknown escape in quoted text: only \\\" and \\\\ are escapes");
        // Only the backslash is dropped; the byte after it is read as ordinary text. "a\nb" in
        // quotes is reported, yet still yields the value anb.
        ++i;
      }
      if (!closed) {
        error(open, "unterminated quoted text: the closing \" is missing on this line");
        break;
      }
      if (i < line.size() && !isBlank(line[i]) && line[i] != '#' && line[i] != ';') {
        error(i, "expected a blank after the closing quote");
        while (i < line.size() && !isBlank(line[i])) ++i;
        // The faulty token is dropped whole and the search goes on: "a"b c yields only c.
        continue;
      }
      token->quoted = true;
    } else {
      const std::size_t start = i;
      while (i < line.size() && !isBlank(line[i]) && line[i] != '#' && line[i] != ';') {
        if (line[i] == '"') {
          error(i, "a quote inside a value: put the whole value in quotes");
        }
        ++i;
      }
      // The token stops before a comment mark, so Car#1 gives Car, and the next call meets the '#'
      // and ends the line.
      token->text.assign(line.data() + start, i - start);
    }
    *at = i;
    return true;
  }
  *at = line.size();
  return false;
}

void tokenizeLine(std::string_view line, int lineNumber, int columnBase, const std::string& file,
                  std::vector<Token>* tokens, std::vector<Diagnostic>* diagnostics) {
  std::size_t at = 0;
  Token token;
  while (nextTokenOnLine(line, &at, lineNumber, columnBase, file, &token, diagnostics)) {
    tokens->push_back(std::move(token));
    token = Token();
  }
}

namespace {

// The size must be exactly five, so num_:2 is a plain value, and so is a quoted "num_:". Whether
// the token comes first on its line is for the caller to check.
bool isEntryHeader(const Token& token) {
  return !token.quoted && token.text.size() == 5 && token.text[4] == ':';
}

// Needs at least four bytes and does not check. The cast to unsigned char keeps a byte of 0x80 or
// more from sign-extending over the bytes already packed; "num_" becomes 0x6E756D5F.
kiv::FourCC fourCCOf(std::string_view bytes) {
  kiv::FourCC code = 0;
  for (int i = 0; i < 4; ++i) {
    code = (code << 8) | static_cast<unsigned char>(bytes[static_cast<std::size_t>(i)]);
  }
  return code;
}

const std::string kNoFile;  // for tokens read again: their faults were reported

}  // namespace

// The cut comes before the escaping, so an escape is not split, but the shown text can be longer
// than 60 characters.
std::string quoteForMessage(const std::string& text) {
  std::string shown = escapeControlBytes(std::string_view(text).substr(0, 60));
  if (text.size() > 60) shown += "...";
  return "'" + shown + "'";
}

std::string formatDiagnostic(const Diagnostic& d) {
  return d.file + ":" + std::to_string(d.line) + ":" + std::to_string(d.column) + ": " +
         (d.severity == Severity::kError ? "error" : "warning") + ": " + d.message;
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

ConfigParser::ConfigParser(std::string_view text, const std::string& fileName,
                           std::vector<Diagnostic>* diagnostics)
    : text_(withoutByteOrderMark(text)),  // columns count after the mark
      file_(fileName),
      diagnostics_(diagnostics) {}

// Line number 0 means that no line has been read yet. For "a\n" the first line ends at 1, and 1 +
// 1 reaches the size 2, so no empty last line is produced.
bool ConfigParser::nextLine() {
  if (lineNumber_ == 0) {
    if (text_.empty()) return false;
    lineStart_ = 0;
  } else {
    if (lineEnd_ + 1 >= text_.size()) return false;  // no '\n' left, or nothing after it
    lineStart_ = lineEnd_ + 1;
  }
  lineEnd_ = text_.find('\n', lineStart_);
  if (lineEnd_ == std::string_view::npos) lineEnd_ = text_.size();
  lineAt_ = 0;
  ++lineNumber_;
  return true;
}

// Adds the line's remaining values to *values. On a header it returns true at once with lineAt_
// just past it, so that next() can go on with the same line. lineStart is false for that second
// scan, where a token such as posi: is a value.
bool ConfigParser::scanLine(bool lineStart, std::size_t* values) {
  const std::string_view line = text_.substr(lineStart_, lineEnd_ - lineStart_);
  bool first = lineStart;
  Token token;
  while (nextTokenOnLine(line, &lineAt_, lineNumber_, 1, file_, &token, diagnostics_)) {
    if (first && isEntryHeader(token)) {
      header_ = std::move(token);
      headerLineStart_ = lineStart_;
      pending_ = true;
      return true;
    }
    first = false;
    ++*values;
    if (!started_ && !reportedStray_ && diagnostics_ != nullptr) {
      diagnostics_->push_back(
          {file_, token.line, token.column, Severity::kError,
           "value " + quoteForMessage(token.text) +
               " before the first keyword entry (a line starting with four bytes and ':')"});
      reportedStray_ = true;
    }
  }
  return false;
}

// An entry's end is known only once the following header is found, so each call scans one header
// ahead and keeps it in header_, with pending_ set, for the next call.
bool ConfigParser::next(ConfigEntry* entry) {
  if (!started_) {
    // Values before the first entry are reported (once) and skipped.
    std::size_t stray = 0;
    bool found = false;
    while (!found && nextLine()) found = scanLine(true, &stray);
    started_ = true;
    if (!found) return false;
  }
  if (!pending_) return false;
  pending_ = false;
  *entry = ConfigEntry();
  // header_ must be copied out before the scans below, which overwrite it with the next entry's
  // header.
  entry->keywordText = header_.text.substr(0, 4);
  entry->keyword = fourCCOf(entry->keywordText);
  entry->line = header_.line;
  entry->column = header_.column;
  entry->span.text = text_;
  // Taken before the scans move lineAt_ and lineNumber_ on. For "num_: 2\nposi: 1" the first span
  // begins at 5 and ends at 8, where the posi: line starts.
  entry->span.begin = headerLineStart_ + lineAt_;
  entry->span.lineStart = headerLineStart_;
  entry->span.line = lineNumber_;
  // The rest of the header's line, then every line up to the next entry.
  std::size_t values = 0;
  bool header = scanLine(false, &values);
  while (!header && nextLine()) header = scanLine(true, &values);
  entry->span.end = header ? lineStart_ : text_.size();
  entry->valueCount = values;
  return true;
}

ValueCursor::ValueCursor(const ValueSpan& span)
    : span_(span), lineStart_(span.lineStart), at_(span.begin - span.lineStart), line_(span.line) {
  // Without a further '\n' find gives npos, the largest value, so min picks the span's end.
  lineEnd_ = std::min(span_.text.find('\n', lineStart_), span_.end);
}

bool ValueCursor::next(Token* token) {
  for (;;) {
    const std::string_view line = span_.text.substr(lineStart_, lineEnd_ - lineStart_);
    if (nextTokenOnLine(line, &at_, line_, 1, kNoFile, token, nullptr)) return true;
    // The span ends right after a '\n' when another entry follows, so this stops before that
    // entry's header line. Lines holding only blanks or comments are passed over by the loop.
    if (lineEnd_ + 1 >= span_.end) return false;
    lineStart_ = lineEnd_ + 1;
    lineEnd_ = std::min(span_.text.find('\n', lineStart_), span_.end);
    at_ = 0;
    ++line_;
  }
}

ParsedConfig parseConfig(std::string_view text, const std::string& fileName) {
  ParsedConfig config;
  config.file = fileName;
  ConfigParser parser(text, fileName, &config.diagnostics);
  ConfigEntry entry;
  while (parser.next(&entry)) {
    entry.values.reserve(entry.valueCount);
    ValueCursor cursor(entry.span);
    Token token;
    while (cursor.next(&token)) {
      entry.values.push_back(std::move(token));
      token = Token();
    }
    config.entries.push_back(std::move(entry));
  }
  return config;
}

bool parseInteger(std::string_view text, std::int32_t* value) {
  if (!text.empty() && text[0] == '+') {
    // from_chars does not accept a leading '+', so it is removed here. Without the next check
    // "+-5" would then be read as -5.
    text.remove_prefix(1);
    if (!text.empty() && text[0] == '-') return false;
  }
  std::int32_t parsed = 0;
  const auto result = std::from_chars(text.data(), text.data() + text.size(), parsed, 10);
  // The whole text must be consumed and in range: 12x and 2147483648 are both refused, and *value
  // stays as it was.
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

EntryReader::EntryReader(const ConfigEntry& entry, const std::string& file,
                         std::vector<Diagnostic>* diagnostics)
    : entry_(entry),
      file_(file),
      diagnostics_(diagnostics),
      streamed_(entry.values.size() != entry.valueCount) {
  if (streamed_) cursor_ = ValueCursor(entry.span);
}

const Token* EntryReader::peek() {
  if (next_ >= entry_.valueCount) return nullptr;
  if (!streamed_) return &entry_.values[next_];
  // haveCurrent_ keeps repeated peeks on the same token; take() clears it so that the next peek
  // moves the cursor on.
  if (!haveCurrent_) haveCurrent_ = cursor_.next(&current_);
  return haveCurrent_ ? &current_ : nullptr;
}

void EntryReader::report(const Token* at, Severity severity, std::string message) {
  if (diagnostics_ == nullptr) return;
  const int line = at != nullptr ? at->line : entry_.line;
  const int column = at != nullptr ? at->column : entry_.column;
  diagnostics_->push_back({file_, line, column, severity, std::move(message)});
}

const Token* EntryReader::take(const char* expected) {
  if (const Token* token = peek()) {
    // Counted before the caller checks the value's kind, so a value that fails to convert is still
    // consumed.
    ++next_;
    haveCurrent_ = false;  // current_ stays as it is until the next read
    return token;
  }
  // Once per entry: every later read past the end is the same fault, and a
  // count in the millions would otherwise make millions of findings.
  if (reportedMissing_) return nullptr;
  reportedMissing_ = true;
  report(nullptr, Severity::kError,
         "value missing: " + entry_.keywordText + ": expected " + expected + " as value " +
             std::to_string(next_ + 1) + ", but the entry has only " +
             std::to_string(entry_.valueCount));
  return nullptr;
}

bool EntryReader::readInteger(std::int32_t* destination) {
  const Token* token = take("an integer");
  if (token == nullptr) return false;
  std::int32_t value = 0;
  // A quoted "12" is text, not a number, and is refused.
  if (token->quoted || !parseInteger(token->text, &value)) {
    report(token, Severity::kError,
           "expected a decimal integer (32-bit), found " + quoteForMessage(token->text));
    return false;
  }
  *destination = value;
  return true;
}

bool EntryReader::readReal(double* destination) {
  const Token* token = take("a real");
  if (token == nullptr) return false;
  double value = 0.0;
  if (token->quoted || !parseReal(token->text, &value)) {
    report(token, Severity::kError,
           "expected a decimal real, found " + quoteForMessage(token->text));
    return false;
  }
  *destination = value;
  return true;
}

bool EntryReader::readText(char* destination, std::int32_t length) {
  const Token* token = take("a text");
  if (token == nullptr) return false;
  // Must come before the subtraction below: a length of 0 would turn into a huge room. The value
  // has already been consumed by then.
  if (length < 1) return false;
  // One byte is kept for the NUL: with length 4, Blue is stored as Blu with a warning.
  const std::size_t room = static_cast<std::size_t>(length) - 1;
  const std::size_t kept = token->text.size() < room ? token->text.size() : room;
  if (kept < token->text.size()) {
    report(token, Severity::kWarning,
           "text of " + std::to_string(token->text.size()) + " bytes cut to " +
               std::to_string(room) + ": " + quoteForMessage(token->text.substr(0, room)));
  }
  std::memcpy(destination, token->text.data(), kept);
  destination[kept] = '\0';
  return true;
}

// Belongs after the last read. It only peeks, so the values it warns of stay unconsumed.
void EntryReader::finish() {
  const Token* next = peek();
  if (next == nullptr) return;
  const std::size_t left = entry_.valueCount - next_;
  report(next, Severity::kWarning,
         "value left over: " + entry_.keywordText + ": " + std::to_string(left) +
             (left == 1 ? " value was" : " values were") + " not read, starting with " +
             quoteForMessage(next->text));
}

}  // namespace kivhost
