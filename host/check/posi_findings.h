// The intake replay's rules of a "posi" entry as a whole: its records laid
// out against the count, the camera's own reading of them into the table, and
// what a shortfall or a surplus comes to. Their state is the posi entries
// read so far and where the last one is; they ask the count's rules
// (keyword_findings.h) of the count in force and hand each record to the
// record's rules (record_layout.h).
#ifndef KIVCAM_HOST_CHECK_POSI_FINDINGS_H
#define KIVCAM_HOST_CHECK_POSI_FINDINGS_H

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "host/check/keyword_findings.h"
#include "host/check/record_layout.h"
#include "host/check/replay_context.h"
#include "host/config/config_syntax.h"
#include "host/config/entry_reader.h"
#include "host/report/diagnostic.h"

namespace kivhost {

// A record as the file's lines lay it out where the camera's table holds
// something else at its index (its reading out of step after a slip) or
// nothing of it (a block the camera does not read): with the camera's table,
// the table the file means, for the rules of the whole table.
struct LaidOutRecord {
  CheckedEntry entry;
  std::array<Place, 3> coordinates;  // where its coordinates are, those entry.coordinatesRead has
  // A block the camera does not read: what a finding of the record says of it.
  std::string unread;
};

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
  // A block the camera declines whose keyword was likely meant as posi
  // (entry), read as a posi for the slips of its records, each finding
  // marked with unread (what the camera makes of the block).
  void readUnread(const ConfigEntry& entry, const std::string& unread);
  // The records laid out where the camera's table does not hold them, by
  // table index: at most kMaxLaidOut of them (the first), so that a slip
  // early in a large table does not double its memory; those beyond are
  // left out of the rules of the whole table, as the camera's reading of
  // them out of step is.
  static constexpr std::size_t kMaxLaidOut = std::size_t{1} << 16;
  std::map<std::size_t, LaidOutRecord>& laidOut() { return laidOut_; }

 private:
  void diagnoseOnly(const ConfigEntry& entry, const std::string& unread = std::string());
  void layOutAt(std::size_t index, const Token& nameToken, const RecordValues& values,
                const std::string& unread);
  bool readCameraRecord(EntryReader& camera, std::size_t index, bool outOfStep);
  void storeCameraRecord(const Token& nameToken, const RecordValues& values, std::size_t index);
  void storeRegularRecord(const RegularRecord& record, std::size_t index);
  void markNamed(TableEntry& slot, const Token& nameToken, bool outOfStep) const;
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
  std::map<std::size_t, LaidOutRecord> laidOut_;
};

}  // namespace kivhost

#endif  // KIVCAM_HOST_CHECK_POSI_FINDINGS_H
