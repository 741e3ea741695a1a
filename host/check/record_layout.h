// How one record of a "posi" entry lies in the file, as its lines show it:
// the words of its name, its coordinates and the values too many that a slip
// leaves, and the tests on values that find where a record starts.
#ifndef KIVCAM_HOST_CHECK_RECORD_LAYOUT_H
#define KIVCAM_HOST_CHECK_RECORD_LAYOUT_H

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "host/check/record_findings.h"
#include "host/check/replay_context.h"
#include "host/config/config_syntax.h"
#include "host/config/entry_reader.h"
#include "host/report/diagnostic.h"
#include "kivcam/interface.h"

namespace kivhost {

inline const char* const kAxisNames[] = {"x", "y", "z"};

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
bool numberLike(const Token& t);

// A value in a record's coordinates that starts the next record instead: a
// word at the start of a line, or a text in quotes.
bool startsRecord(const Token& t);

// "1.20-0.35": two reals with no blank between them (the sign of the second
// where an exponent's cannot be), with the blank; "" for anything else.
std::string runTogether(const Token& value);

// How many reals a value is when its ',' are taken for blanks ("1,2,3": 3),
// when it is more than one that way; else 1.
std::size_t separatedValues(const Token& value);

// Whether a regular record (entry_reader.h) is one of which no rule of a
// record says anything: its name no number, its coordinates finite and its z
// below 2^31 in magnitude. Such a record, read in step where the lines lay
// it out, leaves only its entry in the table.
bool regularRecordIsPlain(const RegularRecord& record);

// The values of one record as its reading found them: what the camera,
// reading the same values, stores.
struct RecordValues {
  char name[kiv::kObjectNameSize] = {};
  double coordinates[3] = {};
  std::uint8_t read = 0;    // bit a: coordinate a was read
  std::array<Place, 3> at;  // where the coordinates the record has are
};

// The rules of each record of a "posi" as its lines lay it out. Their state
// is the posi's: whether a slip has put the camera's reading out of step,
// the first slip (held for the notes of what it leads to), the scan for
// names with blanks unquoted, and the place of the last finding that may
// explain values missing later.
class RecordRules : public ReplayRules {
 public:
  explicit RecordRules(ReplayContext& context) : ReplayRules(context) {}

  // A posi's records start: nothing said yet of them.
  void startPosi() { posi_ = PosiState(); }
  // The first slip of the posi, held back until the posi is read; nothing
  // is held after.
  std::optional<Diagnostic> takeFirstSlip() {
    std::optional<Diagnostic> slip = std::move(posi_.firstSlip);
    posi_.firstSlip.reset();
    return slip;
  }
  // Where the last finding that may explain values missing later is (a
  // comment right after a name); line 0 when none.
  std::int64_t lastCauseLine() const { return lastCauseLine_; }
  std::int64_t lastCauseColumn() const { return lastCauseColumn_; }

  // The record whose name the reader gives next, laid out by looking ahead.
  RecordLayout layOut(EntryReader& reader, std::size_t i, bool lookForWords);
  // Record index as its lines lay it out, read for its findings; cameraHere:
  // the camera reads it as that record, from its first value. values: where
  // the values read go, for the camera's entry.
  void diagnoseRecord(EntryReader& reader, std::size_t index, RecordLayout& layout, bool cameraHere,
                      std::vector<Diagnostic>* findings, RecordValues* values = nullptr);

 private:
  void reportShortRecord(const Token& nameToken, const std::string& record,
                         const RecordLayout& layout, bool cameraHere,
                         std::vector<Diagnostic>* findings);
  void slip(Diagnostic d, std::vector<Diagnostic>* findings);
  void reportInvisible(const Token& nameToken, const std::string& record);
  void reportGluedComment(const Token& name);
  bool readCoordinate(EntryReader& reader, const char* axis, const char* name, double* destination,
                      std::vector<Diagnostic>* findings);

  // The posi being read: a warning or slip said that may put the records
  // after it out of step; the first slip, held back for its notes; the
  // camera's reading out of step.
  struct PosiState {
    bool warnedAlignment = false;
    bool outOfStep = false;
    std::optional<Diagnostic> firstSlip;
  };
  PosiState posi_;
  UnquotedNameScan unquotedNames_;
  std::int64_t lastCauseLine_ = 0;
  std::int64_t lastCauseColumn_ = 0;
};

}  // namespace kivhost

#endif  // KIVCAM_HOST_CHECK_RECORD_LAYOUT_H
