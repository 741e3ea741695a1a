// The intake replay's finding rules: what the camera makes of each "num_",
// "posi" and other entry, said where its cause is seen, on a mirror of the
// camera's table (table_mirror.h).
#include "host/check/intake_replay.h"

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <deque>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "host/check/name_index.h"
#include "host/check/outliers.h"
#include "host/check/record_findings.h"
#include "host/check/table_mirror.h"
#include "host/core/config_syntax.h"
#include "host/core/entry_reader.h"
#include "host/core/numbers.h"
#include "host/core/text_format.h"

namespace kivhost {
namespace {

constexpr std::size_t kValuesPerRecord = 4;  // name x y z
const char* const kAxisNames[] = {"x", "y", "z"};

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
  void take(const ConfigEntry& entry, std::int64_t spanEnd) {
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

  // Lines written as keyword entries amiss, as the parser found them: the
  // first of each keyword meant is held, for the notes of what it leads to.
  void takeKeywordSlips(std::vector<Diagnostic> slips) {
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

  // The findings that need the whole file; answers the table's final count.
  std::int32_t finish() {
    flushZeroCount();
    if (countEntries_ == 0 && !reportedRecordsBeforeCount_) {
      const std::string what =
          "the camera's table stays empty, so every object gets the host's fallback camera";
      if (countSlip_) {
        countSlip_->notes.push_back({countSlip_->line, countSlip_->column, countSlip_->length,
                                     "so the file has no num_ entry: " + what});
      } else {
        Diagnostic& d = add(1, 1, Severity::kWarning, "no num_ entry: " + what);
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
        Diagnostic& d = add(countEntryLine_, countEntryColumn_, Severity::kError, what);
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

  // The camera's table as the file leaves it.
  TableMirror& table() { return table_; }

 private:
  Diagnostic& add(Diagnostic d) { return out_->add(std::move(d)); }
  Diagnostic& add(std::int64_t line, std::int64_t column, Severity severity, std::string message) {
    return add(Diagnostic{file_, line, column, severity, std::move(message)});
  }
  Diagnostic& addAt(const Token& token, Severity severity, std::string message) {
    Diagnostic& d = add(token.line, token.column, severity, std::move(message));
    d.length = token.length > 0 ? token.length : 1;
    return d;
  }
  Diagnostic& addAt(const ConfigEntry& entry, Severity severity, std::string message) {
    Diagnostic& d = add(entry.line, entry.column, severity, std::move(message));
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

  // "num_": one integer read into the count, then the table resized to it,
  // keeping the entries that fit. A read that fails leaves the count as it was.
  void readCount(const ConfigEntry& entry) {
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
        read && !findings.empty() && findings.back().message.rfind("value left over", 0) == 0) {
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
      addAt(entry, Severity::kWarning,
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
    } else if (value > kDllTableEntries) {
      addAt(first, Severity::kError,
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

  // "posi": count records of a text and three reals, in order, each read into
  // the table entry of its index. A read that fails stores nothing.
  //
  // The camera reads the values one after another, whatever the lines; a
  // user writes a record a line. The findings follow the records as the lines
  // lay them out, so that one slip (a name with blanks unquoted, a value
  // missing or one too many) is one error and the records after it are read
  // as if it had been right; the camera's own reading, out of step after such
  // a slip, fills the table and gives the slip its consequences as notes.
  void readPositions(const ConfigEntry& entry) {
    const std::size_t values = entry.valueCount;
    if (table_.count() <= 0) {
      if (countEntries_ == 0) {
        if (values > 0) {
          const std::int64_t countLine = firstCountLine();
          std::string where = countLine > 0 ? "num_ comes only at line " + std::to_string(countLine)
                                            : "the file has no num_";
          const std::string what =
              "the camera reads none of its records, since the count "
              "must come first";
          if (countSlip_ && countSlip_->line < entry.line) {
            countSlip_->notes.push_back(
                {entry.line, entry.column, 5,
                 "so this posi comes before any num_ (" + where + "): " + what});
            // Its records are read as if the count had been written right,
            // for slips of their own.
            diagnoseOnly(entry);
          } else {
            addAt(entry, Severity::kError, "posi before num_ (" + where + "): " + what);
          }
          reportedRecordsBeforeCount_ = true;
        }
      } else if (!countReported_ && values > 0) {
        zeroCount_.reset();
        Diagnostic& d = addAt(entry, Severity::kError,
                              "posi has " + plural(values, "value", "values") +
                                  ", but num_ at line " + std::to_string(countLine_) +
                                  " says 0 records: the camera reads none of them");
        noteCount(d);
      }
      return;
    }

    ++positionEntries_;
    const std::size_t replaced = replacedByThis(values);
    if (replaced > 0) {
      Diagnostic& d =
          addAt(entry, Severity::kError,
                "a second posi: the camera fills its table again from its first entry (it does not "
                "append), so " +
                    plural(replaced, "record", "records") + " of the posi at line " +
                    std::to_string(positionsLine_) + " " + (replaced == 1 ? "is" : "are") +
                    " replaced and never used; put all records in one posi entry, and the count of "
                    "all of them in num_");
      d.notes.push_back(
          {positionsLine_, positionsColumn_, 5, "the records replaced are read here"});
    }
    positionsLine_ = entry.line;
    positionsColumn_ = entry.column;
    countSincePositions_ = false;

    // The records as the lines lay them out, read for their findings; the
    // camera's reading, in step with them where it starts where one starts.
    std::vector<Diagnostic> findings;
    EntryReader reader(entry, file_, &findings);
    EntryReader camera(entry, file_, nullptr);
    const std::size_t count = static_cast<std::size_t>(table_.count());
    std::size_t records = 0;           // as laid out
    std::size_t cameraRecords = 0;     // as the camera reads them
    bool cameraComplete = true;        // its last record had all its values
    std::optional<Token> firstBeyond;  // the first record past the count
    posi_ = PosiState();
    readerCause_ = Place{0, 0};
    while (reader.consumed() < values) {
      const std::size_t start = reader.consumed();
      RecordLayout layout = layOut(reader, records, records < count);
      while (cameraRecords < count && camera.consumed() < values && camera.consumed() < start) {
        cameraComplete = readCameraRecord(camera, cameraRecords++, true);
      }
      // The camera reads this record where the lines lay it out.
      bool cameraHere = false;
      if (cameraRecords < count && camera.consumed() == start && start < values) {
        cameraHere = cameraRecords == records;
        // Its name is the one the lines give unless the name's words are
        // taken for values.
        cameraComplete = readCameraRecord(camera, cameraRecords++, layout.nameWords > 1);
      }
      if (records < count) {
        diagnoseRecord(reader, records, layout, cameraHere, &findings);
      } else {
        if (!firstBeyond) firstBeyond = *reader.peek();
        for (std::size_t k = 0; k < layout.values(); ++k) reader.skip();
      }
      ++records;
      // A posi of many bad records: its reader's findings join the others
      // (where they are trimmed) before they grow large, their latest place
      // remembered for reportRecordCount.
      if (out_->limited() && findings.size() >= 2 * kMaxKeptFindings) {
        for (const Diagnostic& finding : findings) laterPlace(&readerCause_, finding);
        keep(findings);
      }
    }
    while (cameraRecords < count && camera.consumed() < values) {
      cameraComplete = readCameraRecord(camera, cameraRecords++, true);
    }
    if (cameraRecords < count) cameraComplete = false;
    reportRecordCount(entry, records, firstBeyond, camera, cameraComplete, &findings);
    keep(findings);  // names cut at 47 bytes, malformed numbers
  }

  // The records of a posi that the camera does not read, read for their
  // findings alone (as if a count written amiss had been right).
  void diagnoseOnly(const ConfigEntry& entry) {
    std::vector<Diagnostic> findings;
    EntryReader reader(entry, file_, &findings);
    posi_ = PosiState();
    for (std::size_t records = 0; reader.consumed() < entry.valueCount; ++records) {
      RecordLayout layout = layOut(reader, records, true);
      diagnoseRecord(reader, records, layout, false, &findings);
      if (out_->limited() && findings.size() >= 2 * kMaxKeptFindings) keep(findings);
    }
    if (posi_.firstSlip) findings.push_back(std::move(*posi_.firstSlip));
    posi_.firstSlip.reset();
    keep(findings);
  }

  // How one record lies in the file, as its lines show it: the words of its
  // name (more than one where a name with blanks lacks its quotes), the
  // coordinates it has before the next record's name (fewer than three where
  // one is missing), and the numbers that end its line after them, fewer than
  // a record (values too many).
  struct RecordLayout {
    std::size_t nameWords = 1;
    std::optional<Diagnostic> unquotedWords;  // the finding of the name's words
    std::string name;                         // its words, as one
    std::size_t coordinates = 0;
    std::size_t extra = 0;
    Token last;  // its last value before any value too many
    Token firstExtra, lastExtra;
    std::optional<Token> next;  // the value after it, when the posi has one

    std::size_t values() const { return nameWords + coordinates + extra; }
  };

  // A value that a real was likely meant to be: a real, or a number written
  // amiss ("1,5", "1e400"), unquoted; or a real in quotes.
  static bool numberLike(const Token& t) {
    double number = 0.0;
    if (t.quoted) return parseReal(t.text, &number);
    return !t.text.empty() &&
           (std::strchr("0123456789+-.", t.text[0]) != nullptr || parseReal(t.text, &number));
  }

  // A value in a record's coordinates that starts the next record instead: a
  // word at the start of a line, or a text in quotes.
  static bool startsRecord(const Token& t) { return !numberLike(t) && (t.firstOnLine || t.quoted); }

  // The record whose name the reader gives next, laid out by looking ahead.
  RecordLayout layOut(EntryReader& reader, std::size_t i, bool lookForWords) {
    RecordLayout layout;
    const Token& nameToken = *reader.peek();
    layout.last = nameToken;
    layout.name = nameToken.text;
    if (lookForWords && !nameToken.quoted && !nameToken.text.empty() &&
        nameToken.text.find('\0') >= kiv::kObjectNameSize - 1) {
      std::size_t words = 0;
      layout.unquotedWords = unquotedNames_.find(
          reader, nameToken, record(static_cast<std::int32_t>(i)), file_, &words);
      if (layout.unquotedWords) layout.nameWords += words;
    }
    std::size_t skipped = 1;
    std::size_t run = 0;  // numbers after the coordinates on their line
    bool runEndsLine = true;
    std::optional<Token> afterRun;
    reader.lookAhead([&](const Token& t) {
      if (skipped < layout.nameWords) {
        ++skipped;
        layout.name += " " + t.text;
        layout.last = t;
        return true;
      }
      if (layout.coordinates < 3) {
        if (startsRecord(t)) {
          layout.next = t;
          return false;
        }
        ++layout.coordinates;
        layout.last = t;
        return true;
      }
      if (run < 4 && t.line == layout.last.line && !t.quoted && numberLike(t)) {
        if (run == 0) layout.firstExtra = t;
        layout.lastExtra = t;
        ++run;
        return true;
      }
      runEndsLine = t.line != layout.last.line;
      afterRun = t;
      return false;
    });
    if (layout.coordinates == 3) {
      if (run > 0 && run < 4 && runEndsLine) {
        layout.extra = run;
        layout.next = afterRun;
      } else if (run > 0) {
        layout.next = layout.firstExtra;
      } else {
        layout.next = afterRun;
      }
    }
    return layout;
  }

  // Record i as its lines lay it out, read for its findings.
  // cameraHere: the camera reads it as record index, from its first value.
  void diagnoseRecord(EntryReader& reader, std::size_t index, RecordLayout& layout, bool cameraHere,
                      std::vector<Diagnostic>* findings) {
    const std::int32_t i = static_cast<std::int32_t>(index);
    const Token nameToken = *reader.peek();  // the caller saw that a value is left
    char name[kiv::kObjectNameSize] = {};
    reader.readText(name, static_cast<std::int32_t>(kiv::kObjectNameSize));
    const std::string record = this->record(i);
    const std::size_t nul = nameToken.text.find('\0');
    if (nameToken.text.empty()) {
      addAt(nameToken, Severity::kError,
            "empty name in " + record + ": no named object can use this position");
    } else if (nul < kiv::kObjectNameSize - 1) {
      // Names compare as C texts: the camera's name ends at the NUL.
      addAt(nameToken, Severity::kError,
            "the name of " + record + ", " + quoteForMessage(nameToken.text) +
                ", holds a NUL byte at byte " + std::to_string(nul + 1) + ": the name ends there" +
                (nul == 0 ? ", so it is empty and no named object can use this position"
                          : ", so only an object named " + quoteForMessage(name) +
                                " can use this position"));
    } else if (layout.unquotedWords) {
      slip(std::move(*layout.unquotedWords), findings);
    } else if (!nameToken.quoted && !posi_.warnedAlignment) {
      double number = 0.0;
      if (parseReal(nameToken.text, &number)) {
        Diagnostic& d =
            addAt(nameToken, Severity::kWarning,
                  "the name of " + record + " is the number " + nameToken.text +
                      ": a record before it may have a value too many or too few (each record "
                      "is name x y z); quote it if " +
                      nameToken.text + " is the name");
        d.fixIts.push_back(
            {nameToken.line, nameToken.column, nameToken.length, quotedToken(nameToken.text)});
        posi_.warnedAlignment = true;
      }
    }
    reportInvisible(nameToken, record);
    if (nameToken.glued > 0 && layout.coordinates == 3) reportGluedComment(nameToken);
    for (std::size_t k = 1; k < layout.nameWords; ++k) reader.skip();
    std::size_t meant = 0;  // the values the coordinates were meant to be
    for (std::size_t k = 0; k < layout.coordinates; ++k) {
      const Token value = *reader.peek();
      const std::size_t before = findings->size();
      double ignored = 0.0;
      readCoordinate(reader, kAxisNames[k], layout.name.c_str(), &ignored, findings);
      std::size_t parts = separatedValues(value);
      const std::string apart = layout.coordinates < 3 ? runTogether(value) : std::string();
      if (!apart.empty() && findings->size() > before) {
        // "1.20-0.35" in a record a value short: the blank between two values
        // is what it lacks.
        Diagnostic& d = (*findings)[before];
        d.message += ": two values run together, as in " + apart;
        d.fixIts.assign(1, FixIt{value.line, value.column, value.length, apart});
        parts = 2;
      }
      meant += parts;
      // "1,2,3" for x y z: the reader's finding, whose fix-it gives the values
      // the record lacks, is the slip.
      if (parts > 1 && layout.coordinates < 3 && findings->size() > before) {
        Diagnostic cause = std::move((*findings)[before]);
        findings->erase(findings->begin() + static_cast<std::ptrdiff_t>(before));
        slip(std::move(cause), findings);
      }
    }
    if (layout.coordinates < 3) {
      if (meant < 3) reportShortRecord(nameToken, record, layout, cameraHere, findings);
      posi_.outOfStep = true;
    }
    if (layout.extra > 0) {
      Diagnostic d(file_, layout.firstExtra.line, layout.firstExtra.column, Severity::kError,
                   record + " " + quoteForMessage(layout.name) + " has " +
                       (layout.extra == 1 ? std::string("a value")
                                          : std::to_string(layout.extra) + " values") +
                       " too many: " + std::to_string(3 + layout.extra) +
                       " values after its name, where a record has 3 (x y z)");
      d.length = static_cast<std::size_t>(layout.lastExtra.column - layout.firstExtra.column) +
                 layout.lastExtra.length;
      slip(std::move(d), findings);
      for (std::size_t k = 0; k < layout.extra; ++k) reader.skip();
    }
    if (layout.nameWords > 1 || layout.extra > 0) posi_.outOfStep = true;
  }

  // "1.20-0.35": two reals with no blank between them (the sign of the second
  // where an exponent's cannot be), with the blank; "" for anything else.
  static std::string runTogether(const Token& value) {
    if (value.quoted) return std::string();
    const std::string& text = value.text;
    double number = 0.0;
    for (std::size_t i = 1; i < text.size(); ++i) {
      if ((text[i] != '-' && text[i] != '+') || text[i - 1] == 'e' || text[i - 1] == 'E') {
        continue;
      }
      if (parseReal(text.substr(0, i), &number) && parseReal(text.substr(i), &number)) {
        return text.substr(0, i) + " " + text.substr(i);
      }
    }
    return std::string();
  }

  // How many reals a value is when its ',' are taken for blanks ("1,2,3": 3),
  // when it is more than one that way; else 1.
  static std::size_t separatedValues(const Token& value) {
    if (value.quoted || value.text.find(',') == std::string::npos) return 1;
    std::size_t parts = 0;
    double number = 0.0;
    for (const std::string& part : splitAt(value.text, ',')) {
      if (!parseReal(part, &number)) return 1;
      ++parts;
    }
    return parts;
  }

  // A record with fewer than its three coordinates before the next record's
  // name, said at its end; nothing when a syntax error on its lines (a quote
  // that took the rest of a line) is the cause already said.
  void reportShortRecord(const Token& nameToken, const std::string& record,
                         const RecordLayout& layout, bool cameraHere,
                         std::vector<Diagnostic>* findings) {
    if (syntax_->anyOnLines(nameToken.line, layout.last.line)) return;
    std::string present, absent;
    for (std::size_t k = 0; k < 3; ++k) {
      std::string& list = k < layout.coordinates ? present : absent;
      list += (list.empty() ? "" : " ") + std::string(kAxisNames[k]);
    }
    std::string message =
        record + " " + quoteForMessage(layout.name) + " has " +
        (layout.coordinates == 0 ? std::string("none of its 3 values (x y z)")
                                 : std::to_string(layout.coordinates) +
                                       " of its 3 values: " + present + ", and no " + absent);
    const Token& last = layout.last;
    const std::int64_t end = last.column + static_cast<std::int64_t>(last.length);
    Diagnostic d(file_, last.line, end, Severity::kError, "");
    if (last.glued > 0) {
      // "Car#1 1 2 3": the comment took the values.
      d.message = message + ": a comment starts right after " + quoteForMessage(last.text) +
                  ", so the rest of the line is not read; a value that holds '#' or ';' needs "
                  "double quotes";
      d.length = last.glued;
      if (layout.coordinates == 0) {
        // The name and its '#' in quotes: the values after them are read.
        d.fixIts.push_back({last.line, last.column, 0, "\""});
        d.fixIts.push_back({last.line, end + static_cast<std::int64_t>(last.glued), 0, "\""});
      }
    } else {
      d.message = message;
      if (layout.next && cameraHere) {
        d.notes.push_back({layout.next->line, layout.next->column, layout.next->length,
                           "the next record starts here, so the camera reads " +
                               quoteForMessage(layout.next->text) + " as " +
                               kAxisNames[layout.coordinates] + " of " + record +
                               ", and the records after it out of step"});
      }
    }
    slip(std::move(d), findings);
  }

  // A slip that puts the camera's reading out of step with the records: the
  // first of a posi is held back until the posi is read, for the notes of
  // what it leads to; the others are findings at once.
  void slip(Diagnostic d, std::vector<Diagnostic>* findings) {
    posi_.warnedAlignment = true;
    if (posi_.firstSlip) {
      findings->push_back(std::move(d));
    } else {
      posi_.firstSlip = std::move(d);
    }
  }

  // A name in quotes that holds a character a reader cannot see (a no-break
  // space, a zero-width space...): an object's name typed plainly never
  // matches it.
  void reportInvisible(const Token& nameToken, const std::string& record) {
    const std::string shown = shownText(nameToken.text);
    const std::size_t at = shown.find("\\u");
    const std::size_t wide = shown.find("\\U");
    if (at == std::string::npos && wide == std::string::npos) return;
    addAt(nameToken, Severity::kWarning,
          "the name of " + record + ", " + quoteForMessage(nameToken.text) +
              ", holds a character that shows as nothing or as a plain blank (" +
              shown.substr(std::min(at, wide), at != std::string::npos && at < wide ? 6 : 10) +
              "): an object whose name is typed with a plain blank, or without it, does not "
              "match it");
  }

  // Record i as the camera reads it: a name and three reals, into entry i of
  // the table; outOfStep when it does not start where a record of the file's
  // lines starts. Answers whether it had all its values.
  bool readCameraRecord(EntryReader& camera, std::size_t index, bool outOfStep) {
    TableEntry& slot = table_.writable(static_cast<std::int32_t>(index));
    const Token nameToken = *camera.peek();  // the caller saw that a value is left
    camera.readText(slot.nameBytes, static_cast<std::int32_t>(kiv::kObjectNameSize));
    slot.named = true;
    slot.posi = positionEntries_;
    slot.cut = nameToken.text.size() >= kiv::kObjectNameSize;
    slot.line = nameToken.line;
    slot.column = nameToken.column;
    slot.length = nameToken.length;
    slot.outOfStep = outOfStep;
    slot.coordinatesRead = 0;
    double* const coordinates[] = {&slot.x, &slot.y, &slot.z};
    for (unsigned axis = 0; axis < 3; ++axis) {
      if (camera.peek() == nullptr) return false;
      if (camera.readReal(coordinates[axis])) {
        slot.coordinatesRead = static_cast<std::uint8_t>(slot.coordinatesRead | (1u << axis));
      }
    }
    return true;
  }

  // How many entries an earlier posi named that this one writes again, when no
  // num_ came between (a num_ between says itself that a posi refills).
  std::size_t replacedByThis(std::size_t values) const {
    if (positionEntries_ < 2 || countSincePositions_) return 0;
    const std::size_t written =
        std::min<std::size_t>(static_cast<std::size_t>(table_.count()),
                              (values + kValuesPerRecord - 1) / kValuesPerRecord);
    std::size_t replaced = 0;
    const CheckedEntries& entries = table_.written();
    for (std::size_t i = 0; i < written && i < entries.size(); ++i) {
      replaced += entries[i].named && entries[i].posi == positionEntries_ - 1 ? 1 : 0;
    }
    return replaced;
  }

  // The count against the records the lines lay out, with the count that
  // matches them as a fix-it; where they match, what the camera's reading
  // out of step comes to, as notes of the slip that put it there.
  void reportRecordCount(const ConfigEntry& entry, std::size_t records,
                         const std::optional<Token>& firstBeyond, EntryReader& camera,
                         bool cameraComplete, std::vector<Diagnostic>* findings) {
    const std::size_t consumed = camera.consumed();
    const std::size_t values = entry.valueCount;
    const std::size_t count = static_cast<std::size_t>(table_.count());
    const std::string countText = "the count of " + std::to_string(count) + " (num_ at line " +
                                  std::to_string(countLine_) + ")";
    const bool syntaxInSpan = syntax_->anyOnLines(entry.line, spanEnd_ - 1);
    const auto fixCount = [&](Diagnostic& d) {
      noteCount(d);
      if (!syntaxInSpan && countValue_.line > 0 && countIsNumber_) {
        d.fixIts.push_back(
            {countValue_.line, countValue_.column, countValue_.length, std::to_string(records)});
      }
    };
    std::optional<Diagnostic> slipped = std::move(posi_.firstSlip);
    posi_.firstSlip.reset();
    if (records > count && firstBeyond) {
      const std::size_t left = records - count;
      Diagnostic& d =
          addAt(*firstBeyond, Severity::kError,
                "posi has more records than " + countText + ": it has " + std::to_string(records) +
                    ", and " + plural(left, "record", "records") + " from here on " +
                    (left == 1 ? "is" : "are") + " never read");
      fixCount(d);
    } else if (records < count) {
      Diagnostic& d =
          addAt(entry, Severity::kError,
                "posi has fewer records than " + countText + " (name x y z each): it has " +
                    std::to_string(records) +
                    "; the entries past them keep an empty name or what they held before");
      fixCount(d);
      orderAfterCauses(entry, d, *findings, slipped);
    } else if (slipped && (consumed < values || !cameraComplete)) {
      // What the camera's reading out of step comes to (said once: a note of
      // the slip may have said that it is out of step).
      const std::string asWritten =
          slipped->notes.empty()
              ? "as written, the camera reads the records after it out of step, and "
              : "as written, ";
      if (consumed < values) {
        const std::size_t left = values - consumed;
        slipped->notes.push_back({camera.peek()->line, camera.peek()->column, camera.peek()->length,
                                  asWritten + plural(left, "value", "values") + " from here on " +
                                      (left == 1 ? "is" : "are") + " never read"});
      } else {
        slipped->notes.push_back({entry.line, entry.column, 5,
                                  "as written, the values of this posi run out before the "
                                  "camera has read " +
                                      countText});
      }
    } else if (!slipped && consumed < values) {
      const std::size_t left = values - consumed;
      Diagnostic& d = addAt(*camera.peek(), Severity::kError,
                            "posi has more values than " + countText +
                                " reads: " + plural(left, "value", "values") + " from here on " +
                                (left == 1 ? "is" : "are") + " never read");
      noteCount(d);
    } else if (!slipped && !cameraComplete) {
      Diagnostic& d = addAt(entry, Severity::kError,
                            "posi has fewer values than " + countText +
                                " reads (name x y z each): the entries past them keep an empty "
                                "name or what they held before");
      noteCount(d);
      orderAfterCauses(entry, d, *findings, slipped);
    }
    if (slipped) findings->push_back(std::move(*slipped));
  }

  // A shortfall of records is listed after its causes: a syntax error that
  // dropped values, a value the reader could not take, a slip.
  void orderAfterCauses(const ConfigEntry& entry, Diagnostic& d,
                        const std::vector<Diagnostic>& readerFindings,
                        const std::optional<Diagnostic>& slipped) const {
    std::int64_t causeLine = 0, causeColumn = 0;
    const auto later = [&](std::int64_t line, std::int64_t column) {
      if (line > causeLine || (line == causeLine && column > causeColumn)) {
        causeLine = line;
        causeColumn = column;
      }
    };
    const Place syntax = lastSyntaxFindingIn(entry.line, spanEnd_);
    if (syntax.line > 0) later(syntax.line, syntax.column);
    if (readerCause_.line > 0) later(readerCause_.line, readerCause_.column);
    for (const Diagnostic& finding : readerFindings) later(finding.line, finding.column);
    if (slipped) later(slipped->line, slipped->column);
    if (lastCauseLine_ >= entry.line) later(lastCauseLine_, lastCauseColumn_);
    if (causeLine > 0) {
      d.orderLine = causeLine;
      d.orderColumn = causeColumn + 1;
    }
  }

  static std::string record(std::int32_t i) { return "record " + std::to_string(i + 1); }

  // A name right before a comment ("Car#1"): the writer likely meant the '#'
  // and what follows as part of the name.
  void reportGluedComment(const Token& name) {
    const std::int64_t at = name.column + static_cast<std::int64_t>(name.length);
    Diagnostic& d = add(name.line, at, Severity::kWarning,
                        "a comment starts right after the name " + quoteForMessage(name.text) +
                            ", so the rest of the line is not read; a name that holds '#' or ';' "
                            "needs double quotes");
    d.length = name.glued;
    d.fixIts.push_back({name.line, name.column, 0, "\""});
    d.fixIts.push_back({name.line, at + static_cast<std::int64_t>(name.glued), 0, "\""});
    lastCauseLine_ = name.line;
    lastCauseColumn_ = at;
  }

  // name: the record's name as written; its words for a message are made
  // only when there is a finding (most values have none).
  // True when the value was read.
  bool readCoordinate(EntryReader& reader, const char* axis, const char* name, double* destination,
                      std::vector<Diagnostic>* findings) {
    const Token* next = reader.peek();
    if (next == nullptr) return false;  // counted as too few records
    Token token;                        // its place, for a finding
    token.line = next->line;
    token.column = next->column;
    token.length = next->length;
    if (!reader.readReal(destination)) return false;  // the reader says it is not a number
    if (std::optional<Diagnostic> d = coordinateFinding(token, axis, name, *destination, file_)) {
      findings->push_back(std::move(*d));
    }
    return true;
  }

  void decline(const ConfigEntry& entry) {
    const std::string ignored =
        entry.valueCount == 0
            ? std::string()
            : ", and its " + plural(entry.valueCount, "value is", "values are") + " ignored";
    const char* meant = meantKeyword(entry.keywordText, 1);
    if (meant != nullptr) {
      // A slip in the keyword loses the whole entry: the camera ends up without it.
      Diagnostic d(file_, entry.line, entry.column, Severity::kError,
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
    addAt(entry, Severity::kWarning,
          "keyword '" + fourCCText(entry.keyword) +
              "' is not one the camera takes (num_ and posi): it is declined" + ignored);
  }

  // The place of the parser's last finding on the lines [first, end) of the
  // entry being taken; line 0 when there is none.
  Place lastSyntaxFindingIn(std::int64_t first, std::int64_t end) const {
    const Place found = syntax_->last.line < end ? syntax_->last : syntax_->beforeLastLine;
    return found.line >= first && found.line < end ? found : Place{0, 0};
  }

  // Moves *place on to where d is, when d is later in the file.
  static void laterPlace(Place* place, const Diagnostic& d) {
    if (d.line > place->line || (d.line == place->line && d.column > place->column)) {
      *place = {d.line, d.column, d.length};
    }
  }

  // A later entry of the same name is never used: the lookup takes the first.
  void reportDuplicates() {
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
          add(slot.line, slot.column, Severity::kError,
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
  void reportOutliers() {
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
  void reportOutlier(const Outlier& o, const CheckedEntry& e, std::string_view text,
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
    addAt(at, Severity::kWarning, message);
  }

  // The line of the file's first "num_", 0 when it has none: looked for
  // once, when a "posi" before any count needs it.
  std::int64_t firstCountLine() {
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

}  // namespace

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
