// The intake replay's findings of "num_" entries and of the keyword lines:
// the count read and the table resized to it, keywords written amiss or not
// taken at all.
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "host/check/replay_rules.h"
#include "host/check/table_mirror.h"
#include "host/config/config_syntax.h"
#include "host/config/entry_reader.h"
#include "host/text/text_format.h"

namespace kivhost {

// Lines written as keyword entries amiss, as the parser found them: the
// first of each keyword meant is held, for the notes of what it leads to.
void IntakeReplay::takeKeywordSlips(std::vector<Diagnostic> slips) {
  for (Diagnostic& slip : slips) {
    const bool count = !slip.fixIts.empty() && slip.fixIts[0].replacement.rfind("num_", 0) == 0;
    std::optional<Diagnostic>& held = count ? countSlip_ : positionsSlip_;
    if (held) {
      add(std::move(slip));
    } else {
      held = std::move(slip);
    }
  }
}

// "num_": one integer read into the count, then the table resized to it,
// keeping the entries that fit. A read that fails leaves the count as it was.
void IntakeReplay::readCount(const ConfigEntry& entry) {
  flushZeroCount();
  ++countEntries_;
  countSincePositions_ = true;
  std::vector<Diagnostic> findings;
  EntryReader reader(entry, file_, &findings);
  const Token first = reader.peek() != nullptr ? *reader.peek() : Token();
  std::int32_t value = table_.count();
  const bool read = reader.readInteger(&value);
  countIsNumber_ = read;
  reader.finish();
  if (positionsSlip_ && positionsSlip_->line > entry.line && positionsSlip_->line < spanEnd_ &&
      read && !findings.empty() && findings.back().rule == RuleId::kValueLeftOver) {
    // The values of a posi written amiss are this entry's: left over, as
    // its note says.
    positionsSlip_->notes.push_back(
        {findings.back().line, findings.back().column, findings.back().length,
         "so its values are read as values of the num_ at line " + std::to_string(entry.line) +
             ", which reads one and leaves the others"});
    findings.pop_back();
  }
  keep(findings);  // value missing, malformed number, value left over

  const std::int32_t before = table_.count();
  table_.resize(value);
  const std::int32_t resized = table_.count();
  const bool fits = resized > 0;
  if (countEntries_ > 1) {
    addAt(entry, RuleId::kSecondNum,
          "second num_ (the first is at line " + std::to_string(countLine_) +
              "): the camera resizes its table from " + std::to_string(before) + " to " +
              std::to_string(resized) +
              " entries, keeping those that fit and zeroing new ones; a later posi fills it "
              "again from its first entry");
  }
  if (!read) {
    // The reader said why; an empty table that follows needs no more words.
    countReported_ = resized == 0;
  } else if (value < 0) {
    addAt(first, RuleId::kNegativeCount,
          "count " + std::to_string(value) +
              " is negative: the camera's table is empty, and no record of a later posi is "
              "read");
    countReported_ = true;
  } else if (value == 0) {
    zeroCount_ = Diagnostic{file_, first.line, first.column, RuleId::kZeroCount,
                            "count 0: the camera's table is empty, so every object gets the "
                            "host's fallback camera"};
    countReported_ = false;
  } else if (!fits) {
    addAt(first, RuleId::kCountTooLarge,
          "count " + std::to_string(value) + " is more than the camera's table holds (" +
              std::to_string(kiv::kMaxPositionCount) +
              " entries): the table is left empty, and no record of a later posi is read");
    countReported_ = true;
  } else if (value > kDllTableEntries) {
    addAt(first, RuleId::kCountBeyondDll,
          "count " + std::to_string(value) + " asks for " +
              std::to_string(
                  (static_cast<std::int64_t>(value) * kDllRoomPerEntry + (1 << 20) - 1) >> 20) +
              " MiB of table, more than the 32-bit KivCam.dll can count on having in one "
              "block (512 MiB, " +
              std::to_string(kDllTableEntries) +
              " entries): there its table is likely left empty, and no record is read");
    countReported_ = false;
  } else {
    countReported_ = false;
  }
  countLine_ = entry.line;
  // Where the count in force is set: the entry, and its value (or the
  // keyword, when it has none). The entry itself does not outlive this call.
  countEntryLine_ = entry.line;
  countEntryColumn_ = entry.column;
  countValue_ = first.line > 0
                    ? Place{first.line, first.column, first.length > 0 ? first.length : 1}
                    : Place{entry.line, entry.column, 5};
}

void IntakeReplay::decline(const ConfigEntry& entry) {
  const std::string ignored =
      entry.valueCount == 0
          ? std::string()
          : ", and its " + plural(entry.valueCount, "value is", "values are") + " ignored";
  const char* meant = meantKeyword(entry.keywordText, 1);
  if (meant != nullptr) {
    // A slip in the keyword loses the whole entry: the camera ends up without it.
    Diagnostic d(file_, entry.line, entry.column,
                 asciiLower(entry.keywordText) == meant ? RuleId::kKeywordWrittenAmiss
                                                        : RuleId::kMisspelledKeyword,
                 "keyword '" + fourCCText(entry.keyword) +
                     "' is not one the camera takes (keywords are compared byte for byte): it "
                     "is declined" +
                     ignored + "; did you mean " + meant + "?");
    d.length = 5;
    d.fixIts.push_back({entry.line, entry.column, 4, meant});
    // Held as a line written amiss is, for the notes of what it leads to.
    std::vector<Diagnostic> slip;
    slip.push_back(std::move(d));
    takeKeywordSlips(std::move(slip));
    return;
  }
  addAt(entry, RuleId::kUnknownKeyword,
        "keyword '" + fourCCText(entry.keyword) +
            "' is not one the camera takes (num_ and posi): it is declined" + ignored);
}

// The line of the file's first "num_", 0 when it has none: looked for
// once, when a "posi" before any count needs it.
std::int64_t IntakeReplay::firstCountLine() {
  if (firstCountLine_ < 0) {
    firstCountLine_ = 0;
    ConfigParser parser(text_, file_, nullptr);
    ConfigEntry entry;
    while (parser.next(&entry)) {
      if (entry.keyword == kiv::kKeywordCount) {
        firstCountLine_ = entry.line;
        break;
      }
    }
  }
  return firstCountLine_;
}

}  // namespace kivhost
