// What every rule of the intake replay shares: the file, where the parser's
// latest findings are, where findings go, the mirror of the camera's table,
// and the lines of the entry being taken. Each group of rules keeps its own
// state beside its findings: the count and the keyword lines
// (keyword_findings.h), a "posi" entry (posi_findings.h), each of its records
// (record_layout.h); the driver and the whole-file findings are
// intake_replay.cpp.
#ifndef KIVCAM_HOST_CHECK_REPLAY_CONTEXT_H
#define KIVCAM_HOST_CHECK_REPLAY_CONTEXT_H

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <limits>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "host/check/config_check.h"
#include "host/check/table_mirror.h"
#include "host/config/config_syntax.h"
#include "host/report/diagnostic.h"

namespace kivhost {

// One entry of the camera's table as the replay sees it.
using TableEntry = CheckedEntry;

// A place in the file: where a finding is, or where its note points.
struct Place {
  std::int64_t line = 0;
  std::int64_t column = 0;
  std::size_t length = 1;
};

// Where the parser's latest findings are: the last one, and the last one on a
// line before that one's line. When the parser gives an entry it has begun
// the next entry's line, and only that line, so one of the two is the last
// finding on the entry's own lines.
struct SyntaxTail {
  Place last;
  Place beforeLastLine;
  // The lines with findings from the entry being taken on, each once, at
  // most kMaxLines of them (past that, every line counts as having one).
  std::deque<std::int64_t> lines;
  bool full = false;
  static constexpr std::size_t kMaxLines = 1 << 16;
  // Slips whose consequences are theirs to say: nothing of the file is read
  // (UTF-16); the line of the first entry hidden behind a carriage return,
  // and of the latest quote that took the rest of its line (0: none).
  bool fileUnread = false;
  std::int64_t hiddenEntryLine = 0;
  std::int64_t unterminatedLine = 0;

  void add(const Diagnostic& d) {
    if (d.rule == RuleId::kUtf16File) fileUnread = true;
    if (d.rule == RuleId::kEntryBehindCarriageReturn && hiddenEntryLine == 0) {
      hiddenEntryLine = d.line;
    }
    if (d.rule == RuleId::kUnterminatedQuote) unterminatedLine = d.line;
    if (d.line != last.line) beforeLastLine = last;
    last = {d.line, d.column, d.length};
    if (!lines.empty() && lines.back() >= d.line) return;
    if (lines.size() < kMaxLines) {
      lines.push_back(d.line);
    } else {
      full = true;
    }
  }
  // Forgets the lines before line, as the entries before it are taken.
  void passLinesBefore(std::int64_t line) {
    while (!lines.empty() && lines.front() < line) lines.pop_front();
  }
  // Whether a finding is on one of the lines first to last.
  bool anyOnLines(std::int64_t first, std::int64_t lastLine) const {
    if (full) return true;
    const auto at = std::lower_bound(lines.begin(), lines.end(), first);
    return at != lines.end() && *at <= lastLine;
  }
};

// The state the rules share, made once for a file.
struct ReplayContext {
  ReplayContext(std::string_view inText, const std::string& inFile, SyntaxTail* inSyntax,
                FindingSink* inOut)
      : text(inText), file(inFile), syntax(inSyntax), out(inOut) {}

  std::string_view text;
  const std::string& file;
  SyntaxTail* syntax;        // where the parser's latest findings are, as far as it has parsed
  FindingSink* out;          // where the replay's findings go
  TableMirror table;         // the camera's table as the file leaves it
  std::int64_t spanEnd = 0;  // the line after the entry being taken
};

// What a group of rules sees of the context, under the names its findings
// use, and the ways a finding is made.
class ReplayRules {
 protected:
  explicit ReplayRules(ReplayContext& context)
      : text_(context.text),
        file_(context.file),
        syntax_(context.syntax),
        out_(context.out),
        table_(context.table),
        spanEnd_(context.spanEnd) {}

  Diagnostic& add(Diagnostic d) { return out_->add(std::move(d)); }
  Diagnostic& add(std::int64_t line, std::int64_t column, RuleId rule, std::string message) {
    return add(Diagnostic{file_, line, column, rule, std::move(message)});
  }
  Diagnostic& addAt(const Token& token, RuleId rule, std::string message) {
    Diagnostic& d = add(token.line, token.column, rule, std::move(message));
    d.length = token.length > 0 ? token.length : 1;
    return d;
  }
  Diagnostic& addAt(const ConfigEntry& entry, RuleId rule, std::string message) {
    Diagnostic& d = add(entry.line, entry.column, rule, std::move(message));
    d.length = 5;
    return d;
  }
  // A finding about the whole file comes after the others, whose consequence
  // it is.
  static void concludes(Diagnostic& d) {
    d.orderLine = std::numeric_limits<std::int64_t>::max();
    d.orderColumn = 0;
  }
  void keep(std::vector<Diagnostic>& findings) { out_->add(&findings); }
  static std::string record(std::int32_t i) { return "record " + std::to_string(i + 1); }

  std::string_view text_;
  const std::string& file_;
  SyntaxTail* syntax_;
  FindingSink* out_;
  TableMirror& table_;
  const std::int64_t& spanEnd_;
};

}  // namespace kivhost

#endif  // KIVCAM_HOST_CHECK_REPLAY_CONTEXT_H
