#include "host/config/config_syntax.h"

#include <algorithm>
#include <limits>
#include <optional>

#include "host/text/text_format.h"

namespace kivhost {
namespace {

bool isBlank(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f';
}

bool endsToken(char c) {
  return isBlank(c) || c == '#' || c == ';';
}

}  // namespace

bool nextTokenOnLine(std::string_view line, std::size_t* at, std::int64_t lineNumber,
                     std::int64_t columnBase, const std::string& file, Token* token,
                     std::vector<Diagnostic>* diagnostics) {
  const auto columnOf = [&](std::size_t where) {
    return columnBase + static_cast<std::int64_t>(where);
  };
  // Faults go to diagnostics; with none (values read again), to a scratch one,
  // made only for a fault: most tokens have none, and a finding costs its
  // file name's copy.
  std::optional<Diagnostic> scratch;
  const auto add = [&](std::size_t where, RuleId rule, std::string message) -> Diagnostic& {
    if (diagnostics == nullptr) {
      scratch.emplace(file, lineNumber, 0, RuleId::kUnknownEscape, std::string());
      return *scratch;
    }
    diagnostics->push_back({file, lineNumber, columnOf(where), rule, std::move(message)});
    return diagnostics->back();
  };
  bool first = *at == 0;
  std::size_t i = *at;
  while (i < line.size()) {
    const char c = line[i];
    if (isBlank(c)) {
      ++i;
      continue;
    }
    if (c == '#' || c == ';') break;
    // Reset field by field: the text keeps its buffer from the last token.
    token->text.clear();
    token->quoted = false;
    token->line = lineNumber;
    token->column = columnOf(i);
    token->firstOnLine = first;
    token->glued = 0;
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
        token->text.append(line.data() + i, end - i);
        i = end;
        if (i == line.size()) break;
        if (line[i] == '"') {
          closed = true;
          ++i;
          break;
        }
        if (i + 1 < line.size() && (line[i + 1] == '"' || line[i + 1] == '\\')) {
          token->text += line[i + 1];
          i += 2;
          continue;
        }
        if (!reportedEscape) {
          const bool last = i + 1 >= line.size() || line[i + 1] == '\r';
          const std::string next =
              last ? std::string()
                   : std::string(line.substr(i + 1, characterLength(line.substr(i + 1))));
          Diagnostic& d = add(i, RuleId::kUnknownEscape,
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
            add(end, RuleId::kUnterminatedQuote,
                "unterminated quoted text: the line ends before the closing \" (a quoted text "
                "does not go on to the next line)");
        d.notes.push_back({lineNumber, columnOf(open), 1, "the quoted text opens here"});
        break;
      }
      if (i < line.size() && !endsToken(line[i])) {
        add(i, RuleId::kNoBlankAfterQuote, "expected a blank after the closing quote");
        while (i < line.size() && !isBlank(line[i])) ++i;
        continue;
      }
      token->quoted = true;
    } else {
      bool reportedQuote = false;
      while (i < line.size() && !endsToken(line[i])) {
        if (line[i] == '"' && !reportedQuote) {
          add(i, RuleId::kQuoteInsideValue,
              "a quote inside a value: put the whole value in quotes");
          reportedQuote = true;
        }
        ++i;
      }
      token->text.assign(line.data() + start, i - start);
      // "Car#1": a comment that starts right after a value, with more after it.
      if (i < line.size() && (line[i] == '#' || line[i] == ';')) {
        std::size_t word = i;
        while (word < line.size() && !isBlank(line[word])) ++word;
        if (word > i + 1) token->glued = word - i;
      }
    }
    token->length = i - start;
    *at = i;
    return true;
  }
  *at = line.size();
  return false;
}

namespace {

bool regularFast = true;

// The blanks of a regular line: a carriage return is none of them (but the
// one of a CRLF line end, which scanRegularLine takes off first).
bool isPlainBlank(char c) {
  return c == ' ' || c == '\t' || c == '\v' || c == '\f';
}

// A byte of an unquoted value of a regular line.
bool isPlainByte(char c) {
  const auto u = static_cast<unsigned char>(c);
  return u > 0x20 && u < 0x7F && c != '"' && c != '#' && c != ';' && c != '\\' && c != ':';
}

// A byte of a quoted name of a regular line.
bool isQuotedByte(char c) {
  const auto u = static_cast<unsigned char>(c);
  return u >= 0x20 && u < 0x7F && c != '"' && c != '\\';
}

}  // namespace

bool regularLinesFast() {
  return regularFast;
}

void setRegularLinesFast(bool on) {
  regularFast = on;
}

bool scanRegularLine(std::string_view line, RegularLine* regular) {
  // The carriage return of a CRLF line end is a blank to the tokenizer and
  // no lone one: the line ends before it. Any other is left to the slow way.
  const std::size_t n = !line.empty() && line.back() == '\r' ? line.size() - 1 : line.size();
  std::size_t i = 0;
  while (i < n && isPlainBlank(line[i])) ++i;
  if (i == n) return false;
  regular->tokenBegin = i;
  regular->quoted = line[i] == '"';
  if (regular->quoted) {
    regular->nameBegin = ++i;
    while (i < n && isQuotedByte(line[i])) ++i;
    if (i == n || line[i] != '"') return false;
    regular->nameLength = i - regular->nameBegin;
    ++i;
  } else {
    regular->nameBegin = i;
    while (i < n && isPlainByte(line[i])) ++i;
    regular->nameLength = i - regular->nameBegin;
  }
  if (regular->nameLength == 0 || regular->nameLength >= kiv::kObjectNameSize) return false;
  regular->tokenLength = i - regular->tokenBegin;
  for (int k = 0; k < 3; ++k) {
    // A blank after the token before, then the value.
    if (i == n || !isPlainBlank(line[i])) return false;
    while (i < n && isPlainBlank(line[i])) ++i;
    const std::size_t begin = i;
    while (i < n && isPlainByte(line[i])) ++i;
    if (i == begin) return false;
    regular->valueBegin[k] = begin;
    regular->valueLength[k] = i - begin;
  }
  // Nothing after the third value but blanks and a comment after a blank.
  if (i == n) return true;
  if (!isPlainBlank(line[i])) return false;
  while (i < n && isPlainBlank(line[i])) ++i;
  return i == n || line[i] == '#' || line[i] == ';';
}

void tokenizeLine(std::string_view line, std::int64_t lineNumber, std::int64_t columnBase,
                  const std::string& file, std::vector<Token>* tokens,
                  std::vector<Diagnostic>* diagnostics) {
  std::size_t at = 0;
  Token token;
  while (nextTokenOnLine(line, &at, lineNumber, columnBase, file, &token, diagnostics)) {
    tokens->push_back(std::move(token));
    token = Token();
  }
}

namespace {

bool isEntryHeader(const Token& token) {
  return !token.quoted && token.text.size() == 5 && token.text[4] == ':';
}

const std::string kNoFile;  // for tokens read again: their faults were reported

}  // namespace

kiv::FourCC fourCCOf(std::string_view text) {
  const char bytes[5] = {text[0], text[1], text[2], text[3], '\0'};
  return kiv::makeFourCC(bytes);
}

std::string quotedToken(std::string_view text) {
  std::string out = "\"";
  for (const char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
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

const char* meantKeyword(std::string_view word, std::size_t maxDistance) {
  static const std::vector<std::string_view> kKeywords = {"num_", "posi"};
  const std::size_t nearest = nearestName(asciiLower(word), kKeywords, maxDistance);
  return nearest < kKeywords.size() ? kKeywords[nearest].data() : nullptr;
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

// A keyword written amiss is the keyword for certain when its letters are the
// keyword's in any case ("posi", "POSI :"), and a guess when it is one slip
// from it ("pos:").
RuleId slipRule(std::string_view written, const char* keyword) {
  return asciiLower(written) == keyword ? RuleId::kKeywordWrittenAmiss : RuleId::kMisspelledKeyword;
}

// The finding for a line whose first tokens look like a keyword entry that is
// not written as one (pos:, posi without ':', posi :, num_:2), if they do.
// token is the line's first, second the one after it (null when none), and
// onLine the count of tokens on the line.
std::optional<Diagnostic> keywordSlip(const Token& token, const Token* second, std::size_t onLine,
                                      const std::string& file) {
  if (token.quoted || token.text.empty()) return std::nullopt;
  const bool colonApart =
      second != nullptr && second->line == token.line && !second->quoted && second->text == ":";
  const char* keyword = nullptr;
  std::string message;
  std::size_t replaced = token.length;
  const std::size_t colon = token.text.find(':');
  if (colon == 4 && token.text.size() > 5) {
    // "num_:2": the value written against the keyword.
    keyword = meantKeyword(std::string_view(token.text).substr(0, 4), 1);
    if (keyword != nullptr) {
      const std::string meant = std::string(keyword) + ": " + std::string(token.text.substr(5));
      Diagnostic slip(file, token.line, token.column,
                      slipRule(std::string_view(token.text).substr(0, 4), keyword),
                      quoteForMessage(token.text) +
                          " is not a keyword entry, which starts with four bytes and ':' and a "
                          "blank after them, so what follows belongs to the entry before; did "
                          "you mean '" +
                          meant + "'?");
      slip.length = token.length;
      slip.fixIts.push_back({token.line, token.column, 5, std::string(keyword) + ": "});
      return slip;
    }
  } else if (token.text.back() == ':' && token.text.size() > 1) {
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
      replaced = static_cast<std::size_t>(second->column - token.column) + 1;
    }
  } else if (onLine <= 2) {
    keyword = meantKeyword(token.text, 0);
    if (keyword != nullptr) {
      message = quoteForMessage(token.text) + " without ':' is not a keyword entry";
    }
  }
  if (keyword == nullptr) return std::nullopt;
  // The word as the branch above compared it with the keywords.
  const std::string_view whole = token.text;
  const std::string_view written =
      token.text.back() == ':' && token.text.size() > 1 ? whole.substr(0, whole.size() - 1) : whole;
  Diagnostic slip(
      file, token.line, token.column, slipRule(written, keyword),
      message + ", so what follows belongs to the entry before; did you mean '" + keyword + ":'?");
  slip.length = replaced;
  slip.fixIts.push_back({token.line, token.column, replaced, std::string(keyword) + ":"});
  return slip;
}

// A carriage return that no line feed follows is a blank to the host, not a
// line end: a file saved with CR alone is one long line. The finding is an
// error when an entry hides behind one (its records would never be read as
// its own), a warning otherwise; one a file.
bool reportLoneCarriageReturn(std::string_view line, std::int64_t lineNumber,
                              std::int64_t columnBase, const std::string& file,
                              FindingSink* findings) {
  std::size_t at = line.find('\r');
  std::size_t firstLone = std::string_view::npos;
  for (; at != std::string_view::npos && at + 1 < line.size(); at = line.find('\r', at + 1)) {
    if (firstLone == std::string_view::npos) firstLone = at;
    std::size_t word = at + 1;
    while (word < line.size() && isBlank(line[word])) ++word;
    std::size_t end = word;
    while (end < line.size() && !endsToken(line[end])) ++end;
    if (end - word == 5 && line[word] != '"' && line[end - 1] == ':') {
      findings->add(
          {file, lineNumber, columnBase + static_cast<std::int64_t>(at),
           RuleId::kEntryBehindCarriageReturn,
           "a carriage return without a line feed: the host ends lines only at a line feed, so " +
               quoteForMessage(std::string(line.substr(word, 5))) +
               " after it is a value of the entry before, not an entry of its own (a file saved "
               "with CR line ends); save the file with LF or CRLF line ends"});
      return true;
    }
  }
  if (firstLone == std::string_view::npos) return false;
  findings->add(
      {file, lineNumber, columnBase + static_cast<std::int64_t>(firstLone),
       RuleId::kLoneCarriageReturn,
       "a carriage return without a line feed: the host reads it as a blank, not as a line end"});
  return true;
}

}  // namespace

ConfigParser::ConfigParser(std::string_view text, const std::string& fileName,
                           FindingSink* findings, bool countValues)
    : text_(withoutByteOrderMark(text)),  // columns count after the mark
      file_(fileName),
      findings_(findings),
      countValues_(countValues || findings != nullptr) {
  if (looksUtf16(text)) {
    // Every other byte is zero: reading on would make a finding of each.
    if (findings_ != nullptr) {
      findings_->add(
          {file_, 1, 1, RuleId::kUtf16File,
           "the file is UTF-16 (what Windows Notepad saves as \"Unicode\"), but the host reads "
           "UTF-8: save it as UTF-8; nothing of it is read"});
    }
    text_ = std::string_view();
  }
}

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
  if (!reportedCarriageReturn_ && findings_ != nullptr) {
    reportedCarriageReturn_ = reportLoneCarriageReturn(
        text_.substr(lineStart_, lineEnd_ - lineStart_), lineNumber_, 1, file_, findings_);
  }
  return true;
}

bool ConfigParser::nextToken(std::string_view line, Token* token) {
  if (findings_ == nullptr) {
    return nextTokenOnLine(line, &lineAt_, lineNumber_, 1, file_, token, nullptr);
  }
  const bool found = nextTokenOnLine(line, &lineAt_, lineNumber_, 1, file_, token, &tokenFaults_);
  findings_->add(&tokenFaults_);
  return found;
}

// A file that starts as a session of `run --session` does (a step: view,
// key, active), given where a configuration is meant.
namespace {

std::string sessionHint(const Token& first) {
  if (first.quoted || !first.firstOnLine) return std::string();
  for (const char* step : {"view", "key", "active"}) {
    if (first.text == step) {
      return "; this looks like a session file (its steps view, key, active), which "
             "`run --session` reads: a configuration is num_ and posi entries";
    }
  }
  return std::string();
}

}  // namespace

bool ConfigParser::scanLine(bool lineStart, std::size_t* values) {
  const std::string_view line = text_.substr(lineStart_, lineEnd_ - lineStart_);
  if (!countValues_) {
    // Only a line's first token can start an entry; nothing else is wanted.
    Token token;
    if (!lineStart || !nextToken(line, &token) || !isEntryHeader(token)) return false;
    header_ = std::move(token);
    headerLineStart_ = lineStart_;
    pending_ = true;
    return true;
  }
  // A regular line holds four values, no fault and no slip: counted at
  // once. (Before the first entry its first value is a stray, said below.)
  RegularLine regular;
  if (lineStart && started_ && regularFast && scanRegularLine(line, &regular)) {
    *values += 4;
    return false;
  }
  bool first = lineStart;
  // A line's first two tokens and its count, for a keyword written amiss.
  Token firstToken;
  Token second;
  std::size_t onLine = 0;
  Token token;
  while (nextToken(line, &token)) {
    if (first && isEntryHeader(token)) {
      header_ = std::move(token);
      headerLineStart_ = lineStart_;
      pending_ = true;
      return true;
    }
    first = false;
    ++*values;
    if (lineStart && findings_ != nullptr) {
      if (onLine == 0) {
        firstToken = token;
      } else if (onLine == 1) {
        second = token;
      }
    }
    ++onLine;
  }
  if (!lineStart || onLine == 0 || findings_ == nullptr) return false;
  std::optional<Diagnostic> slip =
      keywordSlip(firstToken, onLine > 1 ? &second : nullptr, onLine, file_);
  const bool slipped = slip.has_value();
  if (slip) {
    // Held for the replay, which adds what the slip leads to as its notes;
    // past a bound, added as they are.
    if (slips_.size() < kMaxKeptFindings) {
      slips_.push_back(std::move(*slip));
    } else {
      findings_->add(std::move(*slip));
    }
  }
  // A slip before the first entry is that value's finding already.
  if (!started_ && !reportedStray_ && slipped) reportedStray_ = true;
  if (!started_ && !reportedStray_) {
    findings_->add(
        {file_, firstToken.line, firstToken.column, RuleId::kValueBeforeEntry,
         "value " + quoteForMessage(firstToken.text) +
             " before the first keyword entry (a line starting with four bytes and ':')" +
             sessionHint(firstToken)});
    reportedStray_ = true;
  }
  return false;
}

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
  entry->keywordText = header_.text.substr(0, 4);
  entry->keyword = fourCCOf(entry->keywordText);
  entry->line = header_.line;
  entry->column = header_.column;
  entry->span.text = text_;
  entry->span.begin = headerLineStart_ + lineAt_;
  entry->span.lineStart = headerLineStart_;
  entry->span.line = lineNumber_;
  // The rest of the header's line, then every line up to the next entry.
  std::size_t values = 0;
  bool header = scanLine(false, &values);
  while (!header && nextLine()) header = scanLine(true, &values);
  entry->span.end = header ? lineStart_ : text_.size();
  entry->span.endLine = header ? lineNumber_ : std::numeric_limits<std::int64_t>::max();
  entry->valueCount = countValues_ ? values : kValuesNotCounted;
  return true;
}

bool ValueCursor::toLineOfNext() {
  for (;;) {
    const std::string_view text = line();
    std::size_t i = at_;
    while (i < text.size() && isBlank(text[i])) ++i;
    if (i < text.size() && text[i] != '#' && text[i] != ';') return at_ == 0;
    if (lineEnd_ + 1 >= span_.end) return false;
    lineStart_ = lineEnd_ + 1;
    lineEnd_ = std::min(span_.text.find('\n', lineStart_), span_.end);
    at_ = 0;
    ++line_;
  }
}

ValueCursor::ValueCursor(const ValueSpan& span)
    : span_(span), lineStart_(span.lineStart), at_(span.begin - span.lineStart), line_(span.line) {
  lineEnd_ = std::min(span_.text.find('\n', lineStart_), span_.end);
}

bool ValueCursor::next(Token* token) {
  for (;;) {
    const std::string_view line = span_.text.substr(lineStart_, lineEnd_ - lineStart_);
    if (nextTokenOnLine(line, &at_, line_, 1, kNoFile, token, nullptr)) return true;
    if (lineEnd_ + 1 >= span_.end) return false;
    lineStart_ = lineEnd_ + 1;
    lineEnd_ = std::min(span_.text.find('\n', lineStart_), span_.end);
    at_ = 0;
    ++line_;
  }
}

}  // namespace kivhost
