#include "host/config/entry_reader.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "host/text/numbers.h"
#include "host/text/text_format.h"

namespace kivhost {

EntryReader::EntryReader(const ConfigEntry& entry, const std::string& file,
                         std::vector<Diagnostic>* diagnostics)
    : entry_(entry),
      file_(file),
      diagnostics_(diagnostics),
      count_(entry.valueCount),
      cursor_(entry.span) {}

const Token* EntryReader::peek() {
  if (next_ >= count_) return nullptr;
  if (!haveCurrent_ && aheadAt_ < ahead_.size()) {
    // A value a look ahead tokenized already.
    Ahead& next = ahead_[aheadAt_++];
    current_ = std::move(next.token);
    cursor_ = next.after;
    haveCurrent_ = true;
    if (aheadAt_ == ahead_.size()) {
      ahead_.clear();
      aheadAt_ = 0;
    }
  } else if (!haveCurrent_) {
    haveCurrent_ = cursor_.next(&current_);
    // An entry parsed without counting its values (kValuesNotCounted) has
    // its count once they run out: every read after answers at once.
    if (!haveCurrent_) count_ = next_;
  }
  return haveCurrent_ ? &current_ : nullptr;
}

Diagnostic* EntryReader::report(const Token* at, RuleId rule, std::string message) {
  if (diagnostics_ == nullptr) return nullptr;
  const std::int64_t line = at != nullptr ? at->line : entry_.line;
  const std::int64_t column = at != nullptr ? at->column : entry_.column;
  diagnostics_->push_back({file_, line, column, rule, std::move(message)});
  Diagnostic& d = diagnostics_->back();
  d.length = at != nullptr && at->length > 0 ? at->length : 1;
  return &d;
}

const Token* EntryReader::take(const char* expected) {
  if (const Token* token = peek()) {
    ++next_;
    haveCurrent_ = false;  // current_ stays as it is until the next read
    return token;
  }
  // Once per entry: every later read past the end is the same fault, and a
  // count in the millions would otherwise make millions of findings.
  if (reportedMissing_ || diagnostics_ == nullptr) return nullptr;
  reportedMissing_ = true;
  report(nullptr, RuleId::kValueMissing,
         "value missing: " + entry_.keywordText + ": expected " + expected + " as value " +
             std::to_string(next_ + 1) + ", but the entry has only " + std::to_string(count_));
  return nullptr;
}

void EntryReader::follow(const EntryReader& other) {
  next_ = other.next_;
  cursor_ = other.cursor_;
  haveCurrent_ = other.haveCurrent_;
  if (haveCurrent_) current_ = other.current_;
  // What this reader looked ahead at lies behind other, or past its cursor.
  ahead_.clear();
  aheadAt_ = 0;
}

bool EntryReader::skip() {
  if (peek() == nullptr) return false;
  ++next_;
  haveCurrent_ = false;
  return true;
}

bool EntryReader::peekRegularRecord(RegularRecord* record) {
  if (!regularLinesFast() || next_ >= count_ || count_ - next_ < 4) return false;
  // Where the next value's line starts: that of a value tokenized already,
  // which must be the first of its line, or the cursor's next line.
  ValueCursor at = cursor_;
  if (haveCurrent_ || aheadAt_ < ahead_.size()) {
    const Token& token = haveCurrent_ ? current_ : ahead_[aheadAt_].token;
    if (!token.firstOnLine) return false;
    if (!haveCurrent_) at = ahead_[aheadAt_].after;
    at.moveTo(0);
  } else if (!at.toLineOfNext()) {
    return false;
  }
  const std::string_view line = at.line();
  if (!scanRegularLine(line, &record->parts)) return false;
  for (int k = 0; k < 3; ++k) {
    const std::string_view value =
        line.substr(record->parts.valueBegin[k], record->parts.valueLength[k]);
    if (!parseReal(value, &record->reals[k])) return false;
  }
  at.moveTo(line.size());
  record->line = line;
  record->lineNumber = at.lineNumber();
  record->after = at;
  return true;
}

void EntryReader::takeRegularRecord(const RegularRecord& record) {
  next_ += 4;
  cursor_ = record.after;
  haveCurrent_ = false;
  // What was looked ahead at lies on the record's line, or past the cursor.
  ahead_.clear();
  aheadAt_ = 0;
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
      report(&token, RuleId::kQuotedNumber,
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
      report(token, RuleId::kIntegerOutOfRange,
             "integer " + token->text +
                 " is out of range: a 32-bit integer is -2147483648 to 2147483647");
    } else {
      report(token, RuleId::kMalformedInteger,
             "expected a decimal integer (32-bit), found " + quoteForMessage(token->text));
    }
    return false;
  }
  *destination = value;
  return true;
}

std::string commaHint(const std::string& text, std::string* replacement) {
  replacement->clear();
  const std::size_t commas = static_cast<std::size_t>(std::count(text.begin(), text.end(), ','));
  double value = 0.0;
  // "2.70,": the comma of a list written after a value.
  const std::size_t last = text.find_last_not_of(',');
  if (commas > 0 && last != std::string::npos && text.find(',') > last &&
      parseReal(text.substr(0, last + 1), &value)) {
    *replacement = text.substr(0, last + 1);
    return ": a ',' after the value; values are separated by blanks, not by ','";
  }
  if (commas == 1) {
    std::string dotted = text;
    dotted[dotted.find(',')] = '.';
    if (parseReal(dotted, &value)) {
      *replacement = dotted;
      return ": the decimal separator is '.', as in " + dotted;
    }
  }
  if (commas == 0) return std::string();
  std::string spaced = text;
  std::replace(spaced.begin(), spaced.end(), ',', ' ');
  std::vector<Token> parts;
  std::vector<Diagnostic> ignored;
  tokenizeLine(spaced, 1, 1, std::string(), &parts, &ignored);
  const bool allReals =
      parts.size() == commas + 1 && std::all_of(parts.begin(), parts.end(), [](const Token& t) {
        double v = 0.0;
        return parseReal(t.text, &v);
      });
  if (!allReals) return std::string();
  *replacement = spaced;
  return ": values are separated by blanks, not by ','";
}

bool EntryReader::readReal(double* destination) {
  if (regularReals_ < 3 && next_ == regularX_ + static_cast<std::size_t>(regularReals_) &&
      !haveCurrent_ && aheadAt_ == ahead_.size()) {
    // The next real of the record whose name was read: the cursor stands
    // right before it, on its line.
    const int k = regularReals_++;
    *destination = regular_.reals[k];
    cursor_.moveTo(regular_.parts.valueBegin[k] + regular_.parts.valueLength[k]);
    ++next_;
    return true;
  }
  const Token* token = take("a real");
  if (token == nullptr) return false;
  double value = 0.0;
  if (token->quoted) {
    if (parseReal(token->text, &value) || realRange(token->text) != RealRange::kOther) {
      reportQuotedNumber(*token, "a decimal real");
    } else {
      report(token, RuleId::kMalformedReal,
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
    report(token, RuleId::kRealUnderflow,
           "real " + quoteForMessage(token->text) +
               " is too small for a double (below 4.9e-324 in magnitude): it is read as 0");
    *destination = token->text[0] == '-' ? -0.0 : 0.0;
    return true;
  }
  if (range == RealRange::kOverflow) {
    report(token, RuleId::kRealOutOfRange,
           "real " + quoteForMessage(token->text) +
               " is out of range: a double holds at most 1.7976931348623157e308 in magnitude");
    return false;
  }
  std::string replacement;
  const std::string hint = commaHint(token->text, &replacement);
  Diagnostic* d = report(token, replacement.empty() ? RuleId::kMalformedReal : RuleId::kCommaInReal,
                         "expected a decimal real, found " + quoteForMessage(token->text) + hint);
  if (d != nullptr && !replacement.empty()) {
    d->fixIts.push_back({token->line, token->column, token->length, replacement});
  }
  return false;
}

bool EntryReader::readText(char* destination, std::int32_t length) {
  if (serveRegular_ && length > 0 && peekRegularRecord(&regular_) &&
      regular_.parts.nameLength < static_cast<std::size_t>(length)) {
    // The name of a regular record, which fits: the cursor goes on right
    // after it, and the reals are kept for the reads that follow.
    const std::string_view name = regular_.name();
    std::memcpy(destination, name.data(), name.size());
    destination[name.size()] = '\0';
    cursor_ = regular_.after;
    cursor_.moveTo(regular_.parts.tokenBegin + regular_.parts.tokenLength);
    haveCurrent_ = false;
    ahead_.clear();
    aheadAt_ = 0;
    regularX_ = ++next_;
    regularReals_ = 0;
    return true;
  }
  const Token* token = take("a text");
  if (token == nullptr) return false;
  if (length < 1) return false;
  const std::size_t room = static_cast<std::size_t>(length) - 1;
  const std::size_t kept = token->text.size() < room ? token->text.size() : room;
  if (kept < token->text.size()) {
    // The message shows the name cut where a character ends, the camera keeps
    // all room bytes.
    const std::size_t shown = cutAtCharacter(token->text, room);
    report(token, RuleId::kNameCut,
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
  if (diagnostics_ == nullptr) return;
  const Token* next = peek();
  if (next == nullptr) return;
  const std::size_t left = count_ - next_;
  report(next, RuleId::kValueLeftOver,
         "value left over: " + entry_.keywordText + ": " + std::to_string(left) +
             (left == 1 ? " value was" : " values were") + " not read, starting with " +
             quoteForMessage(next->text));
}

}  // namespace kivhost
