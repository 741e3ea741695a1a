// The reader services' side of an entry: its values handed out one at a time,
// each read as an integer, a real or a text, with a finding for each read that
// fails and for the values left over.
#ifndef KIVCAM_HOST_CONFIG_ENTRY_READER_H
#define KIVCAM_HOST_CONFIG_ENTRY_READER_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "host/config/config_syntax.h"
#include "host/report/diagnostic.h"

namespace kivhost {

// What a value that is no decimal real because of a ',' was likely meant to
// be: the hint for the message (": the decimal separator is '.', as in 1.5";
// ": values are separated by blanks, not by ','") and in *replacement the
// value as meant; "" (and "" in *replacement) when it has no such slip.
std::string commaHint(const std::string& text, std::string* replacement);

// A record the reader can take whole: a regular line's (scanRegularLine),
// from the line's start, whose three values are reals, each converted as
// readReal converts it.
struct RegularRecord {
  RegularLine parts;
  std::string_view line;  // without its '\n'
  std::int64_t lineNumber = 0;
  double reals[3] = {};
  ValueCursor after;  // at the line's end

  std::string_view name() const { return line.substr(parts.nameBegin, parts.nameLength); }
};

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

  // Passes over the next value without reading it into anything or saying
  // anything of it; false when none is left.
  bool skip();

  // Whether the next four values are a regular record's, given in *record
  // when they are; reads nothing. Always false while regular lines take
  // the slow way (setRegularLinesFast).
  bool peekRegularRecord(RegularRecord* record);
  // Takes the four values of the record peekRegularRecord gave, as reading
  // a text and three reals from them would (none of those reads fails or
  // says anything of them).
  void takeRegularRecord(const RegularRecord& record);

  // From now on a text read at the start of a regular record takes its
  // name, and the three real reads that follow it take the reals converted
  // with it, each value scanned once: for a host that serves a module's
  // reads one at a time. The reads answer and say what they would have.
  void serveRegularRecords() { serveRegular_ = true; }

  // Warns once about values the reads left over.
  void finish();

  std::size_t consumed() const { return next_; }
  // Moves on to where other, a reader of the same entry at or past this one,
  // stands, without reading the values between: for a second reader that
  // would read the same values to the same effect.
  void follow(const EntryReader& other);
  // The value the next read takes, or null when none is left. Valid until
  // the next read.
  const Token* peek();
  // Calls visit (bool(const Token&)) on the values after the one peek()
  // gives, in order, until it answers false or none is left; reads nothing.
  template <typename Visit>
  void lookAhead(Visit visit);

 private:
  const Token* take(const char* expected);
  Diagnostic* report(const Token* at, RuleId rule, std::string message);
  void reportQuotedNumber(const Token& token, const char* kind);

  const ConfigEntry& entry_;
  const std::string& file_;
  std::vector<Diagnostic>* diagnostics_;
  std::size_t next_ = 0;
  bool reportedMissing_ = false;
  // The values are tokenized from the entry's span as they are read: the
  // cursor, and the value it gave last.
  std::size_t count_ = 0;  // the entry's values
  ValueCursor cursor_;
  Token current_;
  bool haveCurrent_ = false;
  // The values a look ahead tokenized after current_, each with the cursor
  // after it, so that reading them does not tokenize them again: a record is
  // looked at before it is read. At most kMaxAhead are kept.
  struct Ahead {
    Token token;
    ValueCursor after;
  };
  static constexpr std::size_t kMaxAhead = 16;
  std::vector<Ahead> ahead_;
  std::size_t aheadAt_ = 0;  // the first of ahead_ not read yet
  // serveRegularRecords: the regular record whose name a text read took,
  // the value its x is, and how many of its reals were read since; a real
  // read is one of them while no other read came between.
  bool serveRegular_ = false;
  RegularRecord regular_;
  std::size_t regularX_ = 0;
  int regularReals_ = 3;
};

template <typename Visit>
void EntryReader::lookAhead(Visit visit) {
  if (peek() == nullptr) return;
  std::size_t i = next_ + 1;
  for (std::size_t k = aheadAt_; k < ahead_.size(); ++k, ++i) {
    if (i >= count_ || !visit(static_cast<const Token&>(ahead_[k].token))) return;
  }
  // Stands after the last value tokenized: peek()'s, or the last kept.
  ValueCursor ahead = ahead_.size() > aheadAt_ ? ahead_.back().after : cursor_;
  Token token;
  for (; i < count_ && ahead.next(&token); ++i) {
    if (ahead_.size() < kMaxAhead && ahead_.size() - aheadAt_ == i - next_ - 1) {
      ahead_.push_back({token, ahead});
    }
    if (!visit(static_cast<const Token&>(token))) return;
  }
}

}  // namespace kivhost

#endif  // KIVCAM_HOST_CONFIG_ENTRY_READER_H
