// How each record of a "posi" lies in the file, and its findings: a name
// with blanks unquoted, a value missing or one too many, each said once as a
// slip with the records after it read as if it had been right.
#include "host/check/record_layout.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "host/check/record_findings.h"
#include "host/config/config_syntax.h"
#include "host/config/entry_reader.h"
#include "host/text/numbers.h"
#include "host/text/text_format.h"

namespace kivhost {

// A value that a real was likely meant to be: a real, or a number written
// amiss ("1,5", "1e400"), unquoted; or a real in quotes.
bool numberLike(const Token& t) {
  double number = 0.0;
  if (t.quoted) return parseReal(t.text, &number);
  return !t.text.empty() &&
         (std::strchr("0123456789+-.", t.text[0]) != nullptr || parseReal(t.text, &number));
}

// A value in a record's coordinates that starts the next record instead: a
// word at the start of a line, or a text in quotes.
bool startsRecord(const Token& t) {
  return !numberLike(t) && (t.firstOnLine || t.quoted);
}

// "1.20-0.35": two reals with no blank between them (the sign of the second
// where an exponent's cannot be), with the blank; "" for anything else.
std::string runTogether(const Token& value) {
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
std::size_t separatedValues(const Token& value) {
  if (value.quoted || value.text.find(',') == std::string::npos) return 1;
  std::size_t parts = 0;
  double number = 0.0;
  for (const std::string& part : splitAt(value.text, ',')) {
    if (!parseReal(part, &number)) return 1;
    ++parts;
  }
  return parts;
}

bool regularRecordIsPlain(const RegularRecord& record) {
  double number = 0.0;
  if (!record.parts.quoted && parseReal(record.name(), &number)) return false;
  return coordinateIsPlain(record.reals[0], false) && coordinateIsPlain(record.reals[1], false) &&
         coordinateIsPlain(record.reals[2], true);
}

RecordLayout RecordRules::layOut(EntryReader& reader, std::size_t i, bool lookForWords) {
  RecordLayout layout;
  const Token& nameToken = *reader.peek();
  layout.last = nameToken;
  layout.name = nameToken.text;
  if (lookForWords && !nameToken.quoted && !nameToken.text.empty() &&
      nameToken.text.find('\0') >= kiv::kObjectNameSize - 1) {
    std::size_t words = 0;
    layout.unquotedWords =
        unquotedNames_.find(reader, nameToken, record(static_cast<std::int32_t>(i)), file_, &words);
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

void RecordRules::diagnoseRecord(EntryReader& reader, std::size_t index, RecordLayout& layout,
                                 bool cameraHere, std::vector<Diagnostic>* findings,
                                 RecordValues* values) {
  const std::int32_t i = static_cast<std::int32_t>(index);
  const Token nameToken = *reader.peek();  // the caller saw that a value is left
  RecordValues read;
  char* const name = read.name;
  reader.readText(name, static_cast<std::int32_t>(kiv::kObjectNameSize));
  const std::string record = this->record(i);
  const std::size_t nul = nameToken.text.find('\0');
  if (nameToken.text.empty()) {
    addAt(nameToken, RuleId::kEmptyName,
          "empty name in " + record + ": no named object can use this position");
  } else if (nul < kiv::kObjectNameSize - 1) {
    // Names compare as C texts: the camera's name ends at the NUL.
    addAt(nameToken, RuleId::kNulInName,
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
          addAt(nameToken, RuleId::kNumberAsName,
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
    read.at[k] = Place{value.line, value.column, value.length > 0 ? value.length : 1};
    const std::size_t before = findings->size();
    if (readCoordinate(reader, kAxisNames[k], layout.name.c_str(), &read.coordinates[k],
                       findings)) {
      read.read = static_cast<std::uint8_t>(read.read | (1u << k));
    }
    std::size_t parts = separatedValues(value);
    const std::string apart = layout.coordinates < 3 ? runTogether(value) : std::string();
    if (!apart.empty() && findings->size() > before) {
      // "1.20-0.35" in a record a value short: the blank between two values
      // is what it lacks.
      Diagnostic& d = (*findings)[before];
      d.rule = RuleId::kValuesRunTogether;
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
    Diagnostic d(file_, layout.firstExtra.line, layout.firstExtra.column, RuleId::kExtraValues,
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
  if (values != nullptr) *values = read;
}

// A record with fewer than its three coordinates before the next record's
// name, said at its end; nothing when a syntax error on its lines (a quote
// that took the rest of a line) is the cause already said.
void RecordRules::reportShortRecord(const Token& nameToken, const std::string& record,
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
  Diagnostic d(file_, last.line, end, RuleId::kShortRecord, "");
  if (last.glued > 0) {
    d.rule = RuleId::kCommentTakesValues;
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
void RecordRules::slip(Diagnostic d, std::vector<Diagnostic>* findings) {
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
void RecordRules::reportInvisible(const Token& nameToken, const std::string& record) {
  // Such a character is beyond ASCII; a name of ASCII alone shows "\u" only
  // when it is written so.
  if (std::none_of(nameToken.text.begin(), nameToken.text.end(),
                   [](char c) { return static_cast<unsigned char>(c) >= 0x80 || c == '\\'; })) {
    return;
  }
  const std::string shown = shownText(nameToken.text);
  const std::size_t at = shown.find("\\u");
  const std::size_t wide = shown.find("\\U");
  if (at == std::string::npos && wide == std::string::npos) return;
  addAt(nameToken, RuleId::kInvisibleCharacter,
        "the name of " + record + ", " + quoteForMessage(nameToken.text) +
            ", holds a character that shows as nothing or as a plain blank (" +
            shown.substr(std::min(at, wide), at != std::string::npos && at < wide ? 6 : 10) +
            "): an object whose name is typed with a plain blank, or without it, does not "
            "match it");
}

// A name right before a comment ("Car#1"): the writer likely meant the '#'
// and what follows as part of the name.
void RecordRules::reportGluedComment(const Token& name) {
  const std::int64_t at = name.column + static_cast<std::int64_t>(name.length);
  Diagnostic& d = add(name.line, at, RuleId::kCommentAfterName,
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
bool RecordRules::readCoordinate(EntryReader& reader, const char* axis, const char* name,
                                 double* destination, std::vector<Diagnostic>* findings) {
  const Token* next = reader.peek();
  if (next == nullptr) return false;  // counted as too few records
  Token token;                        // its place, for a finding
  token.line = next->line;
  token.column = next->column;
  token.length = next->length;
  const std::size_t before = findings->size();
  if (!reader.readReal(destination)) {
    // The reader says it is not a number; its finding says of which field.
    static constexpr std::string_view kExpected = "expected a decimal real";
    if (findings->size() > before && (*findings)[before].message.rfind(kExpected, 0) == 0) {
      (*findings)[before].message.insert(
          kExpected.size(), std::string(" for ") + axis + " of " + quoteForMessage(name));
    }
    return false;
  }
  if (std::optional<Diagnostic> d = coordinateFinding(token, axis, name, *destination, file_)) {
    findings->push_back(std::move(*d));
  }
  return true;
}

}  // namespace kivhost
