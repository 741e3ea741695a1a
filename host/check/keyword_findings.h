// The intake replay's rules of "num_" entries and of the keyword lines: the
// count read and the table resized to it, keywords written amiss or not
// taken at all, and what the file lacks of them once it is read. Their state
// is the count in force and the lines written amiss, which the rules of a
// "posi" (posi_findings.h) ask about.
#ifndef KIVCAM_HOST_CHECK_KEYWORD_FINDINGS_H
#define KIVCAM_HOST_CHECK_KEYWORD_FINDINGS_H

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "host/check/replay_context.h"
#include "host/config/config_syntax.h"
#include "host/report/diagnostic.h"

namespace kivhost {

class CountRules : public ReplayRules {
 public:
  explicit CountRules(ReplayContext& context) : ReplayRules(context) {}

  // "num_": one integer read into the count, then the table resized to it.
  void readCount(const ConfigEntry& entry);
  // Any keyword the camera does not take.
  void decline(const ConfigEntry& entry);
  // Lines written as keyword entries amiss, as the parser found them: the
  // first of each keyword meant is held, for the notes of what it leads to.
  void takeKeywordSlips(std::vector<Diagnostic> slips);
  // The findings of what the whole file lacks (no num_, no posi), and the
  // slips held; positionsRead: a posi was read under a positive count;
  // recordsBeforeCount: a posi before any num_ was said already.
  void finish(bool positionsRead, bool recordsBeforeCount);

  // What a posi asks of the count in force.
  int entries() const { return countEntries_; }  // "num_" entries so far
  std::int64_t line() const { return countLine_; }
  bool reported() const { return countReported_; }  // it has an error already
  bool isNumber() const { return countIsNumber_; }  // it was read from its value
  const Place& value() const { return countValue_; }
  // A note at the count in force: where the number the finding is about is set.
  void noteCount(Diagnostic& d) const;
  // A posi that tells more of a count of 0 than its warning would.
  void dropZeroCount() { zeroCount_.reset(); }
  // The "num_" written amiss, held for its notes; null when there is none.
  Diagnostic* countSlip() { return countSlip_ ? &*countSlip_ : nullptr; }
  // The line of the file's first "num_", 0 when it has none.
  std::int64_t firstCountLine();
  // Whether a "num_" came after the last "posi"; positionsRead says one came.
  bool sincePositions() const { return countSincePositions_; }
  void positionsRead() { countSincePositions_ = false; }

 private:
  // A count of 0 is worth a warning only when no "posi" tells more about it.
  void flushZeroCount();

  int countEntries_ = 0;             // "num_" entries so far
  std::int64_t countLine_ = 0;       // of the "num_" in force
  std::int64_t countEntryLine_ = 0;  // the "num_" in force (0: none yet)
  std::int64_t countEntryColumn_ = 0;
  Place countValue_;                     // its value, where the count is set
  bool countIsNumber_ = false;           // the count in force was read from its value
  bool countReported_ = false;           // the count in force already has an error
  bool countSincePositions_ = false;     // a "num_" came after the last "posi"
  std::optional<Diagnostic> zeroCount_;  // held back: see flushZeroCount
  std::int64_t firstCountLine_ = -1;     // not looked for yet
  // The first line of each keyword written amiss, held until the file is
  // read, for the notes of what it leads to.
  std::optional<Diagnostic> countSlip_;
  std::optional<Diagnostic> positionsSlip_;
};

}  // namespace kivhost

#endif  // KIVCAM_HOST_CHECK_KEYWORD_FINDINGS_H
