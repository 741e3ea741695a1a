// The intake replay's driver: the parser's entries taken one by one, then the
// findings that need the whole file (the count and records missing, names
// repeated, offsets far out), on a mirror of the camera's table (table_mirror.h).
#include "host/check/intake_replay.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "host/check/name_index.h"
#include "host/check/outliers.h"
#include "host/check/replay_rules.h"
#include "host/check/table_mirror.h"
#include "host/config/config_syntax.h"
#include "host/text/text_format.h"

namespace kivhost {

// spanEnd: the line of the next entry (the end of this one's lines), or
// INT64_MAX for the last.
void IntakeReplay::take(const ConfigEntry& entry, std::int64_t spanEnd) {
  spanEnd_ = spanEnd;
  syntax_->passLinesBefore(entry.line);
  if (entry.keyword == kiv::kKeywordCount) {
    readCount(entry);
  } else if (entry.keyword == kiv::kKeywordPositions) {
    readPositions(entry);
  } else {
    decline(entry);
  }
}

// The findings that need the whole file; answers the table's final count.
std::int32_t IntakeReplay::finish() {
  flushZeroCount();
  if (countEntries_ == 0 && !reportedRecordsBeforeCount_) {
    const std::string what =
        "the camera's table stays empty, so every object gets the host's fallback camera";
    if (countSlip_) {
      countSlip_->notes.push_back({countSlip_->line, countSlip_->column, countSlip_->length,
                                   "so the file has no num_ entry: " + what});
    } else {
      Diagnostic& d = add(1, 1, RuleId::kNoNum, "no num_ entry: " + what);
      concludes(d);
    }
  }
  if (table_.count() > 0 && positionEntries_ == 0 && !reportedRecordsBeforeCount_) {
    const std::string what =
        "num_ gives the camera's table " +
        plural(static_cast<std::size_t>(table_.count()), "entry", "entries") +
        ", but no posi entry names them: every object gets the host's fallback camera";
    if (positionsSlip_) {
      positionsSlip_->notes.push_back({countEntryLine_, countEntryColumn_, 4, "so " + what});
    } else {
      Diagnostic& d = add(countEntryLine_, countEntryColumn_, RuleId::kNoPosi, what);
      d.length = 4;
      concludes(d);
    }
  }
  if (countSlip_) add(std::move(*countSlip_));
  if (positionsSlip_) add(std::move(*positionsSlip_));
  countSlip_.reset();
  positionsSlip_.reset();
  reportDuplicates();
  reportOutliers();
  return table_.count();
}

// The place of the parser's last finding on the lines [first, end) of the
// entry being taken; line 0 when there is none.
Place IntakeReplay::lastSyntaxFindingIn(std::int64_t first, std::int64_t end) const {
  const Place found = syntax_->last.line < end ? syntax_->last : syntax_->beforeLastLine;
  return found.line >= first && found.line < end ? found : Place{0, 0};
}

// Moves *place on to where d is, when d is later in the file.
void IntakeReplay::laterPlace(Place* place, const Diagnostic& d) {
  if (d.line > place->line || (d.line == place->line && d.column > place->column)) {
    *place = {d.line, d.column, d.length};
  }
}

// A later entry of the same name is never used: the lookup takes the first.
void IntakeReplay::reportDuplicates() {
  CheckedEntries& entries = table_.written();
  for (const NameIndex::Repeat& repeat : NameIndex(entries).repeats()) {
    TableEntry& slot = entries[repeat.index];
    const TableEntry& earlier = entries[repeat.first];
    // A name the camera read out of step is no name the file gives: its
    // slip is said already.
    if (slot.outOfStep || earlier.outOfStep) continue;
    slot.firstLineOfName = earlier.line;
    const bool cut = slot.cut || earlier.cut;
    Diagnostic& d =
        add(slot.line, slot.column, RuleId::kDuplicateName,
            "duplicate name " + quoteForMessage(slot.nameBytes) +
                (cut ? " (as cut to 47 bytes)" : "") + ": the entry at line " +
                std::to_string(earlier.line) + " comes first, so this one is never used");
    d.length = slot.length;
    d.notes.push_back({earlier.line, earlier.column, earlier.length,
                       "the entry of that name that the camera uses"});
  }
}

// An offset far outside the spread of the others, named at its coordinate
// with the likely slip (outliers.h).
void IntakeReplay::reportOutliers() {
  const CheckedEntries& entries = table_.written();
  const std::vector<Outlier> outliers = findOutliers(entries);
  if (outliers.empty()) return;
  std::vector<std::pair<std::int64_t, std::size_t>> lines;  // the name's line, the outlier
  for (std::size_t k = 0; k < outliers.size(); ++k) {
    // An entry read out of step has the error of its slip already.
    if (entries[outliers[k].entry].outOfStep) continue;
    lines.emplace_back(entries[outliers[k].entry].line, k);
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
  const char* const axis = kAxisNames[o.axis];
  std::string message = std::string(axis) + " of " + quoteForMessage(e.nameBytes) + " is " +
                        at.text + ", far outside the spread of the others: the other " +
                        plural(o.others, "entry has", "entries have") + " " + axis + " within " +
                        roundedRealText(o.lo) + ".." + roundedRealText(o.hi);
  if (o.slip == Slip::kDecimalPoint) {
    message += "; a misplaced decimal point (" + roundedRealText(o.meant) + ")?";
  } else if (o.slip == Slip::kSign) {
    message += "; a wrong sign (" + roundedRealText(o.meant) + ")?";
  }
  addAt(at, RuleId::kOutlier, message);
}

IntakeResult replayIntake(std::string_view text, const std::string& file, FindingSink* findings,
                          CheckedEntries* entries) {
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
  result.beyondDll = replay.table().beyondDll();
  if (entries != nullptr) *entries = replay.table().take();
  findings->add(std::move(syntax));
  findings->add(std::move(replayed));
  return result;
}

}  // namespace kivhost
