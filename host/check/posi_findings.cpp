// The intake replay's findings of a "posi" entry as a whole: its records
// laid out against the count, the camera's own reading of them into the
// table, and what a shortfall or a surplus comes to.
#include "host/check/posi_findings.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "host/check/table_mirror.h"
#include "host/config/config_syntax.h"
#include "host/config/entry_reader.h"
#include "host/report/diagnostic.h"
#include "host/text/text_format.h"

namespace kivhost {

namespace {

constexpr std::size_t kValuesPerRecord = 4;  // name x y z

}  // namespace

// "posi": count records of a text and three reals, in order, each read into
// the table entry of its index. A read that fails stores nothing.
//
// The camera reads the values one after another, whatever the lines; a
// user writes a record a line. The findings follow the records as the lines
// lay them out, so that one slip (a name with blanks unquoted, a value
// missing or one too many) is one error and the records after it are read
// as if it had been right; the camera's own reading, out of step after such
// a slip, fills the table and gives the slip its consequences as notes.
void PosiRules::readPositions(const ConfigEntry& entry) {
  const std::size_t values = entry.valueCount;
  if (table_.count() <= 0) {
    if (count_.entries() == 0) {
      if (values > 0) {
        const std::int64_t countLine = count_.firstCountLine();
        std::string where = countLine > 0 ? "num_ comes only at line " + std::to_string(countLine)
                                          : "the file has no num_";
        const std::string what =
            "the camera reads none of its records, since the count "
            "must come first";
        if (Diagnostic* countSlip = count_.countSlip();
            countSlip != nullptr && countSlip->line < entry.line) {
          countSlip->notes.push_back(
              {entry.line, entry.column, 5,
               "so this posi comes before any num_ (" + where + "): " + what});
          // Its records are read as if the count had been written right,
          // for slips of their own.
          diagnoseOnly(entry);
        } else {
          addAt(entry, RuleId::kPosiBeforeNum, "posi before num_ (" + where + "): " + what);
        }
        reportedRecordsBeforeCount_ = true;
      }
    } else if (!count_.reported() && values > 0) {
      count_.dropZeroCount();
      Diagnostic& d = addAt(entry, RuleId::kRecordsAfterZeroCount,
                            "posi has " + plural(values, "value", "values") +
                                ", but num_ at line " + std::to_string(count_.line()) +
                                " says 0 records: the camera reads none of them");
      count_.noteCount(d);
    }
    return;
  }

  ++positionEntries_;
  const std::size_t replaced = replacedByThis(values);
  const bool afterAnotherPosi = positionEntries_ >= 2 && !count_.sincePositions();
  if (replaced > 0) {
    Diagnostic& d =
        addAt(entry, RuleId::kSecondPosi,
              "a second posi: the camera fills its table again from its first entry (it does not "
              "append), so " +
                  plural(replaced, "record", "records") + " of the posi at line " +
                  std::to_string(positionsLine_) + " " + (replaced == 1 ? "is" : "are") +
                  " replaced and never used; put all records in one posi entry, and the count of "
                  "all of them in num_");
    d.notes.push_back({positionsLine_, positionsColumn_, 5, "the records replaced are read here"});
  }
  positionsLine_ = entry.line;
  positionsColumn_ = entry.column;
  count_.positionsRead();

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
  records_.startPosi();
  afterAnotherPosi_ = afterAnotherPosi;
  readerCause_ = Place{0, 0};
  RegularRecord regular;
  while (reader.consumed() < values) {
    const std::size_t start = reader.consumed();
    // A regular record that the camera reads where the lines lay it out,
    // and of which no rule says anything: taken whole, its line scanned
    // once, as the record's rules and the camera's reading below would
    // take it (one name, three coordinates, no value too many).
    if (records < count && cameraRecords < count && camera.consumed() == start &&
        reader.peekRegularRecord(&regular) && regularRecordIsPlain(regular)) {
      reader.takeRegularRecord(regular);
      if (!laidOut_.empty()) laidOut_.erase(cameraRecords);
      storeRegularRecord(regular, cameraRecords++);
      camera.follow(reader);
      cameraComplete = true;
      ++records;
      continue;
    }
    RecordLayout layout = records_.layOut(reader, records, records < count);
    while (cameraRecords < count && camera.consumed() < values && camera.consumed() < start) {
      cameraComplete = readCameraRecord(camera, cameraRecords++, true);
    }
    // The camera reads this record where the lines lay it out. A record of
    // a name and its three values alone is read once: the camera's reading
    // of the same values would give the same.
    bool cameraHere = false;
    if (cameraRecords < count && camera.consumed() == start && start < values && records < count &&
        layout.nameWords == 1 && layout.coordinates == 3 && layout.extra == 0) {
      cameraHere = cameraRecords == records;
      const Token nameToken = *reader.peek();
      RecordValues read;
      records_.diagnoseRecord(reader, records, layout, cameraHere, &findings, &read);
      // In step again: what an earlier posi laid out at this index is replaced.
      if (!laidOut_.empty()) laidOut_.erase(cameraRecords);
      storeCameraRecord(nameToken, read, cameraRecords++);
      camera.follow(reader);
      cameraComplete = true;
      ++records;
      if (out_->limited() && findings.size() >= 2 * kMaxKeptFindings) {
        for (const Diagnostic& finding : findings) laterPlace(&readerCause_, finding);
        keep(findings);
      }
      continue;
    }
    if (cameraRecords < count && camera.consumed() == start && start < values) {
      cameraHere = cameraRecords == records;
      // Its name is the one the lines give unless the name's words are
      // taken for values.
      cameraComplete = readCameraRecord(camera, cameraRecords++, layout.nameWords > 1);
    }
    if (records < count) {
      const Token nameToken = *reader.peek();
      RecordValues read;
      records_.diagnoseRecord(reader, records, layout, cameraHere, &findings, &read);
      // The camera holds another record at this index: the lines' one is kept
      // for the rules of the whole table.
      if (!cameraHere || layout.nameWords > 1) layOutAt(records, nameToken, read, std::string());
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
// findings alone (as if a count or a keyword written amiss had been right).
// With unread, each finding says so, and the records are laid out for the
// rules of the whole table.
void PosiRules::diagnoseOnly(const ConfigEntry& entry, const std::string& unread) {
  std::vector<Diagnostic> findings;
  EntryReader reader(entry, file_, &findings);
  records_.startPosi();
  const auto mark = [&unread](std::vector<Diagnostic>& made) {
    if (unread.empty()) return;
    for (Diagnostic& d : made) d.message += unread;
  };
  for (std::size_t records = 0; reader.consumed() < entry.valueCount; ++records) {
    RecordLayout layout = records_.layOut(reader, records, true);
    const Token nameToken = *reader.peek();
    RecordValues read;
    records_.diagnoseRecord(reader, records, layout, false, &findings, &read);
    if (!unread.empty()) layOutAt(records, nameToken, read, unread);
    if (out_->limited() && findings.size() >= 2 * kMaxKeptFindings) {
      mark(findings);
      keep(findings);
    }
  }
  if (std::optional<Diagnostic> slipped = records_.takeFirstSlip()) {
    findings.push_back(std::move(*slipped));
  }
  mark(findings);
  keep(findings);
}

void PosiRules::readUnread(const ConfigEntry& entry, const std::string& unread) {
  if (entry.valueCount > 0) diagnoseOnly(entry, unread);
}

// Record index as the file's lines lay it out, where the camera's table
// holds another (or none).
void PosiRules::layOutAt(std::size_t index, const Token& nameToken, const RecordValues& values,
                         const std::string& unread) {
  if (laidOut_.size() >= kMaxLaidOut && laidOut_.count(index) == 0) return;
  LaidOutRecord& laid = laidOut_[index];
  laid = LaidOutRecord();
  CheckedEntry& e = laid.entry;
  e.setName(values.name, table_.nameStore());
  markNamed(e, nameToken, false);
  e.coordinatesRead = values.read;
  double* const coordinates[] = {&e.x, &e.y, &e.z};
  for (unsigned axis = 0; axis < 3; ++axis) {
    if ((values.read & (1u << axis)) != 0) *coordinates[axis] = values.coordinates[axis];
    laid.coordinates[axis] = values.at[axis];
  }
  laid.unread = unread;
}

// Record i as the camera reads it: a name and three reals, into entry i of
// the table; outOfStep when it does not start where a record of the file's
// lines starts. Answers whether it had all its values.
bool PosiRules::readCameraRecord(EntryReader& camera, std::size_t index, bool outOfStep) {
  TableEntry& slot = table_.writable(static_cast<std::int32_t>(index));
  const Token nameToken = *camera.peek();  // the caller saw that a value is left
  char name[kiv::kObjectNameSize] = {};
  if (camera.readText(name, static_cast<std::int32_t>(kiv::kObjectNameSize))) {
    slot.setName(name, table_.nameStore());
  }
  markNamed(slot, nameToken, outOfStep);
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

// The place of the parser's last finding on the lines [first, end) of the
// entry being taken; line 0 when there is none.
Place PosiRules::lastSyntaxFindingIn(std::int64_t first, std::int64_t end) const {
  const Place found = syntax_->last.line < end ? syntax_->last : syntax_->beforeLastLine;
  return found.line >= first && found.line < end ? found : Place{0, 0};
}

// Moves *place on to where d is, when d is later in the file.
void PosiRules::laterPlace(Place* place, const Diagnostic& d) {
  if (d.line > place->line || (d.line == place->line && d.column > place->column)) {
    *place = {d.line, d.column, d.length};
  }
}

// What slot keeps of the record whose name the camera read at nameToken:
// its posi, where the name stands, and whether it was cut.
void PosiRules::markNamed(TableEntry& slot, const Token& nameToken, bool outOfStep) const {
  slot.named = true;
  slot.posi = positionEntries_;
  slot.cut = nameToken.text.size() >= kiv::kObjectNameSize;
  slot.line = CheckedEntry::narrow(nameToken.line);
  slot.column = CheckedEntry::narrow(nameToken.column);
  slot.length = CheckedEntry::narrow(static_cast<std::int64_t>(nameToken.length));
  slot.outOfStep = outOfStep;
}

// A regular record as storeCameraRecord stores the same record read value
// by value: its name is never cut, and all three coordinates are read.
void PosiRules::storeRegularRecord(const RegularRecord& record, std::size_t index) {
  TableEntry& slot = table_.writable(static_cast<std::int32_t>(index));
  slot.setName(record.name(), table_.nameStore());
  slot.named = true;
  slot.posi = positionEntries_;
  slot.cut = false;
  slot.line = CheckedEntry::narrow(record.lineNumber);
  slot.column = CheckedEntry::narrow(static_cast<std::int64_t>(record.parts.tokenBegin) + 1);
  slot.length = CheckedEntry::narrow(static_cast<std::int64_t>(record.parts.tokenLength));
  slot.outOfStep = false;
  slot.coordinatesRead = 7;
  slot.x = record.reals[0];
  slot.y = record.reals[1];
  slot.z = record.reals[2];
}

// Record index as the camera stores it from values read at nameToken, in
// step with the file's lines, as readCameraRecord would.
void PosiRules::storeCameraRecord(const Token& nameToken, const RecordValues& values,
                                  std::size_t index) {
  TableEntry& slot = table_.writable(static_cast<std::int32_t>(index));
  slot.setName(values.name, table_.nameStore());
  markNamed(slot, nameToken, false);
  slot.coordinatesRead = values.read;
  double* const coordinates[] = {&slot.x, &slot.y, &slot.z};
  for (unsigned axis = 0; axis < 3; ++axis) {
    if ((values.read & (1u << axis)) != 0) *coordinates[axis] = values.coordinates[axis];
  }
}

// How many entries an earlier posi named that this one writes again, when no
// num_ came between (a num_ between says itself that a posi refills).
std::size_t PosiRules::replacedByThis(std::size_t values) const {
  if (positionEntries_ < 2 || count_.sincePositions()) return 0;
  const std::size_t written = std::min<std::size_t>(
      static_cast<std::size_t>(table_.count()), (values + kValuesPerRecord - 1) / kValuesPerRecord);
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
void PosiRules::reportRecordCount(const ConfigEntry& entry, std::size_t records,
                                  const std::optional<Token>& firstBeyond, EntryReader& camera,
                                  bool cameraComplete, std::vector<Diagnostic>* findings) {
  const std::size_t consumed = camera.consumed();
  const std::size_t values = entry.valueCount;
  const std::size_t count = static_cast<std::size_t>(table_.count());
  const std::string countText = "the count of " + std::to_string(count) + " (num_ at line " +
                                std::to_string(count_.line()) + ")";
  const bool syntaxInSpan = syntax_->anyOnLines(entry.line, spanEnd_ - 1);
  const auto fixCount = [&](Diagnostic& d) {
    count_.noteCount(d);
    const Place& value = count_.value();
    if (!syntaxInSpan && value.line > 0 && count_.isNumber() && !afterAnotherPosi_) {
      d.fixIts.push_back({value.line, value.column, value.length, std::to_string(records)});
    }
  };
  std::optional<Diagnostic> slipped = records_.takeFirstSlip();
  if (records > count && firstBeyond) {
    const std::size_t left = records - count;
    Diagnostic& d =
        addAt(*firstBeyond, RuleId::kMoreRecords,
              "posi has more records than " + countText + ": it has " + std::to_string(records) +
                  ", and " + plural(left, "record", "records") + " from here on " +
                  (left == 1 ? "is" : "are") + " never read");
    fixCount(d);
  } else if (records < count && syntax_->unterminatedLine >= entry.line &&
             syntax_->unterminatedLine < spanEnd_) {
    // A quote that took the rest of a line took its records: its error is
    // the one finding.
  } else if (records < count) {
    Diagnostic& d =
        addAt(entry, RuleId::kFewerRecords,
              "posi has fewer records than " + countText + ": it has " + std::to_string(records) +
                  " of name x y z" +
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
    Diagnostic& d = addAt(*camera.peek(), RuleId::kMoreValues,
                          "posi has more values than " + countText +
                              " reads: " + plural(left, "value", "values") + " from here on " +
                              (left == 1 ? "is" : "are") + " never read");
    count_.noteCount(d);
  } else if (!slipped && !cameraComplete) {
    Diagnostic& d = addAt(entry, RuleId::kFewerValues,
                          "posi has fewer values than " + countText +
                              " reads (name x y z each): the entries past them keep an empty "
                              "name or what they held before");
    count_.noteCount(d);
    orderAfterCauses(entry, d, *findings, slipped);
  }
  if (slipped) findings->push_back(std::move(*slipped));
}

// A shortfall of records is listed after its causes: a syntax error that
// dropped values, a value the reader could not take, a slip.
void PosiRules::orderAfterCauses(const ConfigEntry& entry, Diagnostic& d,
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
  if (records_.lastCauseLine() >= entry.line) {
    later(records_.lastCauseLine(), records_.lastCauseColumn());
  }
  if (causeLine > 0) {
    d.orderLine = causeLine;
    d.orderColumn = causeColumn + 1;
  }
}

}  // namespace kivhost
