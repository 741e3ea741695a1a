// The intake replay's driver: the parser's entries taken one by one, then the
// findings that need the whole file (the count and records missing, names
// repeated, offsets far out), on a mirror of the camera's table (table_mirror.h).
#include "host/check/intake_replay.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "host/check/keyword_findings.h"
#include "host/check/name_index.h"
#include "host/check/outliers.h"
#include "host/check/posi_findings.h"
#include "host/check/record_layout.h"
#include "host/check/replay_context.h"
#include "host/check/table_mirror.h"
#include "host/config/config_syntax.h"
#include "host/text/text_format.h"

namespace kivhost {

namespace {

// Replays the camera's keyword intake, entry by entry, on the host's reader,
// and says what the camera makes of each entry: each entry to the rules of
// its keyword, then the findings that need the whole file. The rules keep
// their own state; the driver holds what they share and the whole-file
// rules (names repeated, offsets far out).
class IntakeReplay : public ReplayRules {
 public:
  IntakeReplay(std::string_view text, const std::string& file, SyntaxTail* syntax, FindingSink* out)
      : IntakeReplay(std::make_unique<ReplayContext>(text, file, syntax, out)) {}

  // spanEnd: the line of the next entry (the end of this one's lines), or
  // INT64_MAX for the last.
  void take(const ConfigEntry& entry, std::int64_t spanEnd) {
    context_->spanEnd = spanEnd;
    syntax_->passLinesBefore(entry.line);
    if (entry.keyword == kiv::kKeywordCount) {
      count_.readCount(entry);
    } else if (entry.keyword == kiv::kKeywordPositions) {
      posi_.readPositions(entry);
    } else {
      count_.decline(entry);
      // A keyword likely meant as posi: the camera ignores the block, said
      // once; its records are read as a posi's for their slips.
      const char* meant = meantKeyword(entry.keywordText, 1);
      if (meant != nullptr && std::string_view(meant) == "posi") {
        posi_.readUnread(entry, "; in the block of '" + fourCCText(entry.keyword) + "' at line " +
                                    std::to_string(entry.line) +
                                    ", which the camera does not read");
      }
    }
  }

  void takeKeywordSlips(std::vector<Diagnostic> slips) {
    count_.takeKeywordSlips(std::move(slips));
  }

  // The findings that need the whole file; answers the table's final count.
  std::int32_t finish() {
    count_.finish(posi_.entries() > 0, posi_.reportedRecordsBeforeCount());
    reportDuplicates();
    reportOutliers();
    return table_.count();
  }

  TableMirror& table() { return table_; }
  // The names the table's entries hold, each once (known once finished).
  std::int32_t distinctNames() const { return distinctNames_; }

 private:
  explicit IntakeReplay(std::unique_ptr<ReplayContext> context)
      : ReplayRules(*context),
        context_(std::move(context)),
        count_(*context_),
        records_(*context_),
        posi_(*context_, count_, records_) {}

  void reportDuplicates();
  void reportOutliers();
  void reportOutlier(const Outlier& o, const CheckedEntry& e, std::string_view text,
                     std::size_t lineStart);
  void reportOutlierAt(const Outlier& o, const CheckedEntry& e, const Token& at,
                       const std::string& unread);

  std::unique_ptr<ReplayContext> context_;
  std::int32_t distinctNames_ = 0;
  CountRules count_;
  RecordRules records_;
  PosiRules posi_;
};

// A later entry of the same name is never used: the lookup takes the first.
void IntakeReplay::reportDuplicates() {
  CheckedEntries& entries = table_.written();
  const NameIndex index(entries);
  const std::vector<NameIndex::Repeat> repeats = index.repeats();
  distinctNames_ = static_cast<std::int32_t>(index.indexed() - repeats.size());
  for (const NameIndex::Repeat& repeat : repeats) {
    TableEntry& slot = entries[repeat.index];
    const TableEntry& earlier = entries[repeat.first];
    // A name the camera read out of step is no name the file gives: its
    // slip is said already.
    if (slot.outOfStep || earlier.outOfStep) continue;
    slot.firstLineOfName = earlier.line;
    const bool cut = slot.cut || earlier.cut;
    Diagnostic& d =
        add(slot.line, slot.column, RuleId::kDuplicateName,
            "duplicate name " + quoteForMessage(std::string(slot.name())) +
                (cut ? " (as cut to 47 bytes)" : "") + ": the entry at line " +
                std::to_string(earlier.line) + " comes first, so this one is never used");
    d.length = slot.length;
    d.notes.push_back({earlier.line, earlier.column, earlier.length,
                       "the entry of that name that the camera uses"});
  }
}

// An offset far outside the spread of the others, named at its coordinate
// with the likely slip (outliers.h). The table is the one the file means:
// where a slip put the camera's reading out of step, or the camera does not
// read a block meant as posi, the records as the lines lay them out, so that
// an outlier is said with the errors, not once they are mended.
void IntakeReplay::reportOutliers() {
  CheckedEntries& camera = table_.written();
  std::map<std::size_t, LaidOutRecord>& laidOut = posi_.laidOut();
  // The table the file means, made in place (a copy of a large table may
  // not fit a 32-bit host): each laid-out record swapped in, each entry read
  // out of step that none stands for hidden from the spread; all put back
  // once the outliers are found.
  const std::size_t written = camera.size();
  std::vector<std::size_t> swapped;  // in index order
  for (auto& [index, record] : laidOut) {
    if (index >= static_cast<std::size_t>(table_.count()) && record.unread.empty()) continue;
    if (index >= camera.size()) camera.resize(index + 1);
    std::swap(camera[index], record.entry);
    swapped.push_back(index);
  }
  std::vector<std::size_t> hidden;
  for (std::size_t i = 0; i < camera.size(); ++i) {
    if (camera[i].outOfStep && camera[i].named) {
      camera[i].named = false;
      hidden.push_back(i);
    }
  }
  const std::vector<Outlier> outliers = findOutliers(camera);
  for (const std::size_t i : hidden) camera[i].named = true;
  for (const std::size_t index : swapped) {
    if (index < written) std::swap(camera[index], laidOut[index].entry);
  }
  // Those past the camera's entries are moved back.
  for (const std::size_t index : swapped) {
    if (index >= written) laidOut[index].entry = camera[index];
  }
  camera.resize(written);
  if (outliers.empty()) return;
  const CheckedEntries& entries = camera;
  std::vector<std::pair<std::int64_t, std::size_t>> lines;  // the name's line, the outlier
  for (std::size_t k = 0; k < outliers.size(); ++k) {
    const Outlier& o = outliers[k];
    if (std::binary_search(swapped.begin(), swapped.end(), o.entry)) {
      const LaidOutRecord& laid = laidOut[o.entry];
      const Place& place = laid.coordinates[static_cast<std::size_t>(o.axis)];
      Token at;
      at.line = place.line;
      at.column = place.column;
      at.length = place.length;
      at.text = roundedRealText(o.value);
      reportOutlierAt(o, laid.entry, at, laid.unread);
      continue;
    }
    // An entry read out of step has the error of its slip already.
    if (entries[o.entry].outOfStep) continue;
    camera[o.entry].outlierAxes =
        static_cast<std::uint8_t>(camera[o.entry].outlierAxes | (1u << o.axis));
    lines.emplace_back(entries[o.entry].line, k);
  }
  std::sort(lines.begin(), lines.end());
  // One pass over the text finds where each of those lines starts.
  const std::string_view text = withoutByteOrderMark(text_);
  std::size_t lineStart = 0;
  std::int64_t line = 1;
  for (const auto& wanted : lines) {
    while (line < wanted.first) {
      const std::size_t end = text.find('\n', lineStart);
      if (end == std::string_view::npos) break;
      lineStart = end + 1;
      ++line;
    }
    const Outlier& o = outliers[wanted.second];
    reportOutlier(o, entries[o.entry], text, line == wanted.first ? lineStart : text.size());
  }
}

// The finding for o, placed at its coordinate's token, which is found again
// from the record's name at lineStart (past the text: at the name).
void IntakeReplay::reportOutlier(const Outlier& o, const CheckedEntry& e, std::string_view text,
                                 std::size_t lineStart) {
  Token at;
  at.line = e.line;
  at.column = e.column;
  at.length = e.length;
  at.text = roundedRealText(o.value);
  const std::size_t begin = lineStart + static_cast<std::size_t>(e.column - 1);
  if (lineStart < text.size() && begin < text.size()) {
    ValueCursor cursor(ValueSpan{text, begin, text.size(), lineStart, e.line,
                                 std::numeric_limits<std::int64_t>::max()});
    Token token;
    bool found = cursor.next(&token);  // the name
    for (int axis = 0; found && axis <= o.axis; ++axis) found = cursor.next(&token);
    if (found) at = token;
  }
  reportOutlierAt(o, e, at, std::string());
}

// The finding for o at its coordinate's token; unread: what the camera makes
// of the block it is in, when it does not read it.
void IntakeReplay::reportOutlierAt(const Outlier& o, const CheckedEntry& e, const Token& at,
                                   const std::string& unread) {
  const char* const axis = kAxisNames[o.axis];
  const std::string others = plural(o.others, "entry has", "entries have") + " " + axis +
                             " within " + roundedRealText(o.lo) + ".." + roundedRealText(o.hi);
  std::string message =
      std::string(axis) + " of " + quoteForMessage(std::string(e.name())) + " is " + at.text +
      (o.bySign
           ? std::string(o.value > 0.0 ? ", positive" : ", negative") + " where the other " + others
           : ", far outside the spread of the others: the other " + others);
  if (o.slip == Slip::kDecimalPoint) {
    message += "; a misplaced decimal point (" + roundedRealText(o.meant) + ")?";
  } else if (o.slip == Slip::kSign) {
    message += "; a wrong sign (" + roundedRealText(o.meant) + ")?";
  }
  addAt(at, RuleId::kOutlier, message + unread);
}

}  // namespace

IntakeResult replayIntake(std::string_view text, const std::string& file, FindingSink* findings,
                          CheckedEntries* entries, std::shared_ptr<const NameStore>* names) {
  // The parser's findings are kept apart, then put ahead of the replay's; the
  // replay needs only where the latest of them are, seen as each is added.
  // Each sink trims as it grows: the findings a limit keeps of both together
  // are among those it keeps of each.
  FindingSink syntax(findings->limit());
  FindingSink replayed(findings->limit());
  SyntaxTail tail;
  syntax.watch([&tail](const Diagnostic& d) { tail.add(d); });
  IntakeReplay replay(text, file, &tail, &replayed);
  ConfigParser parser(text, file, &syntax);
  ConfigEntry entry;
  while (parser.next(&entry)) {
    replay.takeKeywordSlips(parser.takeKeywordSlips());
    replay.take(entry, entry.span.endLine);
  }
  replay.takeKeywordSlips(parser.takeKeywordSlips());
  IntakeResult result;
  result.tableEntries = replay.finish();
  result.namedEntries = replay.table().named();
  result.distinctNames = replay.distinctNames();
  result.beyondDll = replay.table().beyondDll();
  if (entries != nullptr) *entries = replay.table().take();
  if (entries != nullptr && names != nullptr) *names = replay.table().names();
  findings->add(std::move(syntax));
  findings->add(std::move(replayed));
  return result;
}

}  // namespace kivhost
