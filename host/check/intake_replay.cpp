#include "host/check/intake_replay.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <utility>

#include "host/core/text_format.h"

namespace kivhost {
namespace {

constexpr std::size_t kValuesPerRecord = 4;  // name x y z
constexpr double kTwoTo31 = 2147483648.0;

// One entry of the camera's table as the replay sees it.
struct TableEntry {
  char name[kiv::kObjectNameSize] = {};
  double x = 0.0, y = 0.0, z = 0.0;
  bool named = false;  // a "posi" record wrote its name
  bool cut = false;    // the name was longer than the field holds
  int line = 0;        // where that name is
  int column = 0;
  int firstLineOfName = 0;  // a duplicate: the line of the entry that wins
};

// Replays the camera's keyword intake, entry by entry, on the host's reader,
// and says what the camera makes of each entry.
class IntakeReplay {
 public:
  IntakeReplay(std::string_view text, const std::string& file, std::vector<Diagnostic>* out)
      : text_(text), file_(file), out_(out) {}

  void take(const ConfigEntry& entry) {
    if (entry.keyword == kiv::kKeywordCount) {
      readCount(entry);
    } else if (entry.keyword == kiv::kKeywordPositions) {
      readPositions(entry);
    } else {
      decline(entry);
    }
  }

  // The findings that need the whole file; answers the table's final count.
  std::int32_t finish() {
    flushZeroCount();
    if (countEntries_ == 0 && !reportedRecordsBeforeCount_) {
      add(1, 1, Severity::kWarning,
          "no num_ entry: the camera's table stays empty, so every object gets the host's "
          "fallback camera");
    }
    reportDuplicates();
    return count_;
  }

  // The entries records wrote, as the camera holds them after the file.
  std::vector<CheckedEntry> entries() const {
    std::vector<CheckedEntry> out;
    out.reserve(table_.size());
    for (const TableEntry& slot : table_) {
      out.push_back({std::string(slot.name, strnlen(slot.name, sizeof slot.name)), slot.x, slot.y,
                     slot.z, slot.line, slot.column, slot.cut, slot.firstLineOfName});
    }
    return out;
  }

 private:
  void add(int line, int column, Severity severity, std::string message) {
    out_->push_back({file_, line, column, severity, std::move(message)});
  }
  void addAt(const Token& token, Severity severity, std::string message) {
    add(token.line, token.column, severity, std::move(message));
  }
  void addAt(const ConfigEntry& entry, Severity severity, std::string message) {
    add(entry.line, entry.column, severity, std::move(message));
  }
  void keep(const std::vector<Diagnostic>& findings) {
    out_->insert(out_->end(), findings.begin(), findings.end());
  }

  // A count of 0 is worth a warning only when no "posi" tells more about it.
  void flushZeroCount() {
    if (zeroCount_) out_->push_back(*zeroCount_);
    zeroCount_.reset();
  }

  // "num_": one integer read into the count, then the table resized to it,
  // keeping the entries that fit. A read that fails leaves the count as it was.
  void readCount(const ConfigEntry& entry) {
    flushZeroCount();
    ++countEntries_;
    std::vector<Diagnostic> findings;
    EntryReader reader(entry, file_, &findings);
    const Token first = reader.peek() != nullptr ? *reader.peek() : Token();
    std::int32_t value = count_;
    const bool read = reader.readInteger(&value);
    reader.finish();
    keep(findings);  // value missing, malformed number, value left over

    const bool fits = value > 0 && value <= kiv::kMaxPositionCount;
    const std::int32_t resized = fits ? value : 0;
    if (countEntries_ > 1) {
      addAt(entry, Severity::kWarning,
            "second num_ (the first is at line " + std::to_string(countLine_) +
                "): the camera resizes its table from " + std::to_string(count_) + " to " +
                std::to_string(resized) +
                " entries, keeping those that fit and zeroing new ones; a later posi fills it "
                "again from its first entry");
    }
    if (!read) {
      // The reader said why; an empty table that follows needs no more words.
      countReported_ = resized == 0;
    } else if (value < 0) {
      addAt(first, Severity::kError,
            "count " + std::to_string(value) +
                " is negative: the camera's table is empty, and no record of a later posi is "
                "read");
      countReported_ = true;
    } else if (value == 0) {
      zeroCount_ = Diagnostic{file_, first.line, first.column, Severity::kWarning,
                              "count 0: the camera's table is empty, so every object gets the "
                              "host's fallback camera"};
      countReported_ = false;
    } else if (!fits) {
      addAt(first, Severity::kError,
            "count " + std::to_string(value) + " is more than the camera's table holds (" +
                std::to_string(kiv::kMaxPositionCount) +
                " entries): the table is left empty, and no record of a later posi is read");
      countReported_ = true;
    } else {
      countReported_ = false;
    }
    count_ = resized;
    if (table_.size() > static_cast<std::size_t>(resized)) table_.resize(resized);
    countLine_ = entry.line;
  }

  // "posi": count records of a text and three reals, in order, each read into
  // the table entry of its index. A read that fails stores nothing.
  void readPositions(const ConfigEntry& entry) {
    const std::size_t values = entry.valueCount;
    if (count_ <= 0) {
      if (countEntries_ == 0) {
        if (values > 0) {
          const int countLine = firstCountLine();
          std::string where = countLine > 0 ? "num_ comes only at line " + std::to_string(countLine)
                                            : "the file has no num_";
          addAt(entry, Severity::kError,
                "posi before num_ (" + where +
                    "): the camera reads none of its records, since the count must come first");
          reportedRecordsBeforeCount_ = true;
        }
      } else if (!countReported_ && values > 0) {
        zeroCount_.reset();
        addAt(entry, Severity::kError,
              "posi has " + plural(values, "value", "values") + ", but num_ at line " +
                  std::to_string(countLine_) + " says 0 records: the camera reads none of them");
      }
      return;
    }

    std::vector<Diagnostic> findings;
    EntryReader reader(entry, file_, &findings);
    bool warnedAlignment = false;
    for (std::int32_t i = 0; i < count_ && reader.consumed() < values; ++i) {
      if (table_.size() == static_cast<std::size_t>(i)) table_.emplace_back();
      readRecord(reader, i, &warnedAlignment);
    }
    keep(findings);  // names cut at 47 bytes, malformed numbers
    reportRecordCount(entry, reader);
  }

  // One finding for the whole disagreement between the count and the records,
  // in place of the reader's "value missing" for every read past the end or its
  // "value left over".
  void reportRecordCount(const ConfigEntry& entry, EntryReader& reader) {
    const std::size_t consumed = reader.consumed();
    const std::size_t values = entry.valueCount;
    const std::size_t needed = static_cast<std::size_t>(count_) * kValuesPerRecord;
    const std::string count = "the count of " + std::to_string(count_) + " (num_ at line " +
                              std::to_string(countLine_) + ")";
    if (consumed < values) {
      const std::size_t left = values - consumed;
      addAt(*reader.peek(), Severity::kError,
            "posi has more records than " + count + ": " + plural(left, "value", "values") +
                " from here on " + (left == 1 ? "is" : "are") + " never read");
    } else if (values < needed) {
      std::string have = plural(values / kValuesPerRecord, "full record", "full records");
      if (values % kValuesPerRecord != 0) have += " and an incomplete one";
      addAt(entry, Severity::kError,
            "posi has fewer records than " + count + " (name x y z each): it has " + have +
                "; the entries past them keep an empty name or what they held before");
    }
  }

  // Record i of a "posi": a name and three reals, read into entry i of the table.
  void readRecord(EntryReader& reader, std::int32_t i, bool* warnedAlignment) {
    TableEntry& slot = table_[static_cast<std::size_t>(i)];
    const Token nameToken = *reader.peek();  // the caller saw that a value is left
    reader.readText(slot.name, static_cast<std::int32_t>(kiv::kObjectNameSize));
    slot.named = true;
    slot.cut = nameToken.text.size() >= kiv::kObjectNameSize;
    slot.line = nameToken.line;
    slot.column = nameToken.column;
    const std::string record = "record " + std::to_string(i + 1);
    if (nameToken.text.empty()) {
      addAt(nameToken, Severity::kError,
            "empty name in " + record + ": no named object can use this position");
    } else if (!nameToken.quoted && !*warnedAlignment) {
      double number = 0.0;
      if (parseReal(nameToken.text, &number)) {
        addAt(nameToken, Severity::kWarning,
              "the name of " + record + " is the number " + nameToken.text +
                  ": a record before it may have a value too many or too few (each record "
                  "is name x y z)");
        *warnedAlignment = true;
      }
    }
    const std::string name = quoteForMessage(slot.name);
    readCoordinate(reader, "x", name, &slot.x);
    readCoordinate(reader, "y", name, &slot.y);
    readCoordinate(reader, "z", name, &slot.z);
  }

  void readCoordinate(EntryReader& reader, const char* axis, const std::string& name,
                      double* destination) {
    if (reader.peek() == nullptr) return;  // counted as too few records
    const Token token = *reader.peek();
    if (!reader.readReal(destination)) return;  // the reader says it is not a number
    const double value = *destination;
    const std::string what = std::string(axis) + " of " + name;
    const bool isZ = axis[0] == 'z';
    if (std::isnan(value)) {
      addAt(token, Severity::kError,
            what + " is not a number (nan): the camera's position would not be one either" +
                (isZ ? "; the view value takes k = 0" : ""));
    } else if (std::isinf(value)) {
      addAt(token, Severity::kError,
            what + " is infinite (" + exactRealText(value) +
                "): the camera's position would be infinite" +
                (isZ ? "; the view value takes k = 2147483647" : ""));
    } else if (isZ && std::fabs(value) >= kTwoTo31) {
      addAt(token, Severity::kWarning,
            what + " is " + exactRealText(value) +
                ", whose magnitude is 2^31 or more: the view value takes k = 2147483647 in "
                "place of |z| truncated");
    }
  }

  void decline(const ConfigEntry& entry) {
    std::string hint;
    std::string lower = entry.keywordText;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (lower == "num_" || lower == "posi") hint = " (did you mean " + lower + "?)";
    char hex[16];
    std::snprintf(hex, sizeof hex, "0x%08X", entry.keyword);
    addAt(
        entry, Severity::kWarning,
        "keyword '" + fourCCText(entry.keyword) + "' (" + hex +
            ") is not one the camera takes (num_ and posi): it is declined" +
            (entry.valueCount == 0
                 ? std::string()
                 : ", and its " + plural(entry.valueCount, "value is", "values are") + " ignored") +
            hint);
  }

  // A later entry of the same name is never used: the lookup takes the first.
  // The named entries' indices, sorted by name and then by index, put each
  // name's entries side by side, the winner first: 4 bytes an entry, where a
  // map of the names would cost a node and a copy of each.
  void reportDuplicates() {
    std::vector<std::uint32_t> order;
    for (std::size_t i = 0; i < table_.size(); ++i) {
      if (table_[i].named && table_[i].name[0] != '\0')
        order.push_back(static_cast<std::uint32_t>(i));
    }
    const auto nameOf = [this](std::uint32_t i) { return table_[i].name; };
    std::sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
      const int byName = std::strncmp(nameOf(a), nameOf(b), kiv::kObjectNameSize);
      return byName != 0 ? byName < 0 : a < b;
    });
    for (std::size_t k = 1; k < order.size(); ++k) {
      std::size_t first = k - 1;
      while (k < order.size() &&
             std::strncmp(nameOf(order[first]), nameOf(order[k]), kiv::kObjectNameSize) == 0) {
        TableEntry& slot = table_[order[k]];
        const TableEntry& earlier = table_[order[first]];
        slot.firstLineOfName = earlier.line;
        const bool cut = slot.cut || earlier.cut;
        add(slot.line, slot.column, Severity::kError,
            "duplicate name " + quoteForMessage(slot.name) + (cut ? " (as cut to 47 bytes)" : "") +
                ": the entry at line " + std::to_string(earlier.line) +
                " comes first, so this one is never used");
        ++k;
      }
    }
  }

  // The line of the file's first "num_", 0 when it has none: looked for
  // once, when a "posi" before any count needs it.
  int firstCountLine() {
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

  std::string_view text_;
  const std::string& file_;
  std::vector<Diagnostic>* out_;
  int firstCountLine_ = -1;  // not looked for yet

  // The camera's table: count_ entries, of which table_ holds those a "posi"
  // may have written (a prefix); the others are zero.
  std::int32_t count_ = 0;
  std::vector<TableEntry> table_;

  int countEntries_ = 0;        // "num_" entries so far
  int countLine_ = 0;           // of the "num_" in force
  bool countReported_ = false;  // the count in force already has an error
  bool reportedRecordsBeforeCount_ = false;
  std::optional<Diagnostic> zeroCount_;  // held back: see flushZeroCount
};

}  // namespace

std::int32_t replayIntake(std::string_view text, const std::string& file,
                          std::vector<Diagnostic>* findings, std::vector<CheckedEntry>* entries) {
  IntakeReplay replay(text, file, findings);
  ConfigParser parser(text, file, findings);
  ConfigEntry entry;
  while (parser.next(&entry)) replay.take(entry);
  const std::int32_t count = replay.finish();
  if (entries != nullptr) *entries = replay.entries();
  return count;
}

}  // namespace kivhost
