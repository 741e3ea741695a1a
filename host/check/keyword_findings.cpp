// The intake replay's findings of "num_" entries and of the keyword lines:
// the count read and the table resized to it, keywords written amiss or not
// taken at all.
#include "host/check/keyword_findings.h"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "host/check/table_mirror.h"
#include "host/config/config_syntax.h"
#include "host/config/entry_reader.h"
#include "host/text/text_format.h"

namespace kivhost {

void CountRules::noteCount(Diagnostic& d) const {
  if (countEntryLine_ == 0) return;
  d.notes.push_back({countValue_.line, countValue_.column, countValue_.length,
                     "the count of " + std::to_string(table_.count()) + " is set here"});
}

void CountRules::flushZeroCount() {
  if (zeroCount_) out_->add(*zeroCount_);
  zeroCount_.reset();
}

// What the whole file lacks of its keywords, said once it is read; then the
// slips held for their notes.
void CountRules::finish(bool positionsRead, bool recordsBeforeCount) {
  flushZeroCount();
  // A file of which nothing is read has its one finding.
  if (countEntries_ == 0 && !recordsBeforeCount && !syntax_->fileUnread) {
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
  if (table_.count() > 0 && !positionsRead && !recordsBeforeCount) {
    const std::string what =
        "num_ gives the camera's table " +
        plural(static_cast<std::size_t>(table_.count()), "entry", "entries") +
        ", but no posi entry names them: every object gets the host's fallback camera";
    if (positionsSlip_) {
      positionsSlip_->notes.push_back({countEntryLine_, countEntryColumn_, 4, "so " + what});
    } else if (syntax_->hiddenEntryLine > 0) {
      // The posi hidden behind a carriage return: its error says so.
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
}

// Lines written as keyword entries amiss, as the parser found them: the
// first of each keyword meant is held, for the notes of what it leads to.
void CountRules::takeKeywordSlips(std::vector<Diagnostic> slips) {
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
void CountRules::readCount(const ConfigEntry& entry) {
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
  if (syntax_->hiddenEntryLine >= entry.line && syntax_->hiddenEntryLine < spanEnd_ &&
      !findings.empty() && findings.back().rule == RuleId::kValueLeftOver) {
    // The entry behind a carriage return is what is left over: its error
    // says so.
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

void CountRules::decline(const ConfigEntry& entry) {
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

// Looked for once, when a "posi" before any count needs it.
std::int64_t CountRules::firstCountLine() {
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
