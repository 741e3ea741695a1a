// The intake replay's class, shared by the files that define its rules: its
// state, on a mirror of the camera's table (table_mirror.h), as each entry is
// taken. The rules are defined by concern: the driver and the whole-file
// findings in intake_replay.cpp, "num_" and the keyword lines in
// keyword_findings.cpp, a "posi" entry in posi_findings.cpp, and each of its
// records in record_layout.cpp.
#ifndef KIVCAM_HOST_CHECK_REPLAY_RULES_H
#define KIVCAM_HOST_CHECK_REPLAY_RULES_H

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "host/check/config_check.h"
#include "host/check/outliers.h"
#include "host/check/record_findings.h"
#include "host/check/record_layout.h"
#include "host/check/table_mirror.h"
#include "host/config/config_syntax.h"
#include "host/config/entry_reader.h"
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

  void add(const Diagnostic& d) {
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

// Replays the camera's keyword intake, entry by entry, on the host's reader,
// and says what the camera makes of each entry.
class IntakeReplay {
 public:
  // syntax: where the parser's latest findings are, as far as it has parsed;
  // out: where the replay's findings go.
  IntakeReplay(std::string_view text, const std::string& file, SyntaxTail* syntax, FindingSink* out)
      : text_(text), file_(file), syntax_(syntax), out_(out) {}

  // spanEnd: the line of the next entry (the end of this one's lines), or
  // INT64_MAX for the last.
  void take(const ConfigEntry& entry, std::int64_t spanEnd);

  // Lines written as keyword entries amiss, as the parser found them: the
  // first of each keyword meant is held, for the notes of what it leads to.
  void takeKeywordSlips(std::vector<Diagnostic> slips);

  // The findings that need the whole file; answers the table's final count.
  std::int32_t finish();

  // The camera's table as the file leaves it.
  TableMirror& table() { return table_; }

 private:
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

  // A note at the count in force: where the number the finding is about is set.
  void noteCount(Diagnostic& d) const {
    if (countEntryLine_ == 0) return;
    d.notes.push_back({countValue_.line, countValue_.column, countValue_.length,
                       "the count of " + std::to_string(table_.count()) + " is set here"});
  }
  void keep(std::vector<Diagnostic>& findings) { out_->add(&findings); }

  // A count of 0 is worth a warning only when no "posi" tells more about it.
  void flushZeroCount() {
    if (zeroCount_) out_->add(*zeroCount_);
    zeroCount_.reset();
  }

  static std::string record(std::int32_t i) { return "record " + std::to_string(i + 1); }

  // "num_" and the keyword lines (keyword_findings.cpp).
  void readCount(const ConfigEntry& entry);
  void decline(const ConfigEntry& entry);
  std::int64_t firstCountLine();

  // A "posi" entry: its records against the count, and the camera's reading
  // of them (posi_findings.cpp).
  void readPositions(const ConfigEntry& entry);
  void diagnoseOnly(const ConfigEntry& entry);
  bool readCameraRecord(EntryReader& camera, std::size_t index, bool outOfStep);
  std::size_t replacedByThis(std::size_t values) const;
  void reportRecordCount(const ConfigEntry& entry, std::size_t records,
                         const std::optional<Token>& firstBeyond, EntryReader& camera,
                         bool cameraComplete, std::vector<Diagnostic>* findings);
  void orderAfterCauses(const ConfigEntry& entry, Diagnostic& d,
                        const std::vector<Diagnostic>& readerFindings,
                        const std::optional<Diagnostic>& slipped) const;

  // Each record of a "posi" as its lines lay it out, and its findings
  // (record_layout.cpp).
  RecordLayout layOut(EntryReader& reader, std::size_t i, bool lookForWords);
  // The record's values as its reading found them: what the camera, reading
  // the same values, stores.
  struct RecordValues {
    char name[kiv::kObjectNameSize] = {};
    double coordinates[3] = {};
    std::uint8_t read = 0;  // bit a: coordinate a was read
  };
  void diagnoseRecord(EntryReader& reader, std::size_t index, RecordLayout& layout, bool cameraHere,
                      std::vector<Diagnostic>* findings, RecordValues* values = nullptr);
  void storeCameraRecord(const Token& nameToken, const RecordValues& values, std::size_t index);
  void reportShortRecord(const Token& nameToken, const std::string& record,
                         const RecordLayout& layout, bool cameraHere,
                         std::vector<Diagnostic>* findings);
  void slip(Diagnostic d, std::vector<Diagnostic>* findings);
  void reportInvisible(const Token& nameToken, const std::string& record);
  void reportGluedComment(const Token& name);
  bool readCoordinate(EntryReader& reader, const char* axis, const char* name, double* destination,
                      std::vector<Diagnostic>* findings);

  // The whole file's findings and the parser's places (intake_replay.cpp).
  Place lastSyntaxFindingIn(std::int64_t first, std::int64_t end) const;
  static void laterPlace(Place* place, const Diagnostic& d);
  void reportDuplicates();
  void reportOutliers();
  void reportOutlier(const Outlier& o, const CheckedEntry& e, std::string_view text,
                     std::size_t lineStart);

  std::string_view text_;
  const std::string& file_;
  SyntaxTail* syntax_;
  FindingSink* out_;
  Place readerCause_;                 // the latest finding of a posi's reader already kept
  std::int64_t firstCountLine_ = -1;  // not looked for yet

  TableMirror table_;

  int countEntries_ = 0;             // "num_" entries so far
  std::int64_t countLine_ = 0;       // of the "num_" in force
  std::int64_t countEntryLine_ = 0;  // the "num_" in force (0: none yet)
  std::int64_t countEntryColumn_ = 0;
  Place countValue_;                  // its value, where the count is set
  int positionEntries_ = 0;           // "posi" entries read under a positive count
  bool countSincePositions_ = false;  // a "num_" came after the last of them
  std::int64_t positionsLine_ = 0;    // of the last of them
  std::int64_t positionsColumn_ = 0;
  std::int64_t spanEnd_ = 0;  // the line after the entry being taken
  // The place of the last finding of the replay that may explain values
  // missing later (a comment right after a name).
  std::int64_t lastCauseLine_ = 0;
  std::int64_t lastCauseColumn_ = 0;
  UnquotedNameScan unquotedNames_;
  // The posi being read: a warning or slip said that may put the records
  // after it out of step; the first slip, held back for its notes; the
  // camera's reading out of step.
  struct PosiState {
    bool warnedAlignment = false;
    bool outOfStep = false;
    std::optional<Diagnostic> firstSlip;
    // It follows another posi under the same count: a count that matched
    // its records would not match the other's, so no count is the fix.
    bool afterAnotherPosi = false;
  };
  PosiState posi_;
  bool countIsNumber_ = false;  // the count in force was read from its value
  // The first line of each keyword written amiss, held until the file is
  // read, for the notes of what it leads to.
  std::optional<Diagnostic> countSlip_;
  std::optional<Diagnostic> positionsSlip_;
  bool countReported_ = false;  // the count in force already has an error
  bool reportedRecordsBeforeCount_ = false;
  std::optional<Diagnostic> zeroCount_;  // held back: see flushZeroCount
};

}  // namespace kivhost

#endif  // KIVCAM_HOST_CHECK_REPLAY_RULES_H
