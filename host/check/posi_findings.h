// The intake replay's rules of a "posi" entry as a whole: its records laid
// out against the count, the camera's own reading of them into the table, and
// what a shortfall or a surplus comes to. Their state is the posi entries
// read so far and where the last one is; they ask the count's rules
// (keyword_findings.h) of the count in force and hand each record to the
// record's rules (record_layout.h).
#ifndef KIVCAM_HOST_CHECK_POSI_FINDINGS_H
#define KIVCAM_HOST_CHECK_POSI_FINDINGS_H

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "host/check/keyword_findings.h"
#include "host/check/record_layout.h"
#include "host/check/replay_context.h"
#include "host/config/config_syntax.h"
#include "host/config/entry_reader.h"
#include "host/report/diagnostic.h"

namespace kivhost {

class PosiRules : public ReplayRules {
 public:
  PosiRules(ReplayContext& context, CountRules& count, RecordRules& records)
      : ReplayRules(context), count_(count), records_(records) {}

  // "posi": count records of a text and three reals, in order.
  void readPositions(const ConfigEntry& entry);

  // "posi" entries read under a positive count.
  int entries() const { return positionEntries_; }
  // A posi before any num_ was said already.
  bool reportedRecordsBeforeCount() const { return reportedRecordsBeforeCount_; }

 private:
  void diagnoseOnly(const ConfigEntry& entry);
  bool readCameraRecord(EntryReader& camera, std::size_t index, bool outOfStep);
  void storeCameraRecord(const Token& nameToken, const RecordValues& values, std::size_t index);
  std::size_t replacedByThis(std::size_t values) const;
  void reportRecordCount(const ConfigEntry& entry, std::size_t records,
                         const std::optional<Token>& firstBeyond, EntryReader& camera,
                         bool cameraComplete, std::vector<Diagnostic>* findings);
  void orderAfterCauses(const ConfigEntry& entry, Diagnostic& d,
                        const std::vector<Diagnostic>& readerFindings,
                        const std::optional<Diagnostic>& slipped) const;
  Place lastSyntaxFindingIn(std::int64_t first, std::int64_t end) const;
  static void laterPlace(Place* place, const Diagnostic& d);

  CountRules& count_;
  RecordRules& records_;
  int positionEntries_ = 0;         // "posi" entries read under a positive count
  std::int64_t positionsLine_ = 0;  // of the last of them
  std::int64_t positionsColumn_ = 0;
  bool reportedRecordsBeforeCount_ = false;
  Place readerCause_;  // the latest finding of a posi's reader already kept
  // The posi being read follows another under the same count: a count that
  // matched its records would not match the other's, so no count is the fix.
  bool afterAnotherPosi_ = false;
};

}  // namespace kivhost

#endif  // KIVCAM_HOST_CHECK_POSI_FINDINGS_H
