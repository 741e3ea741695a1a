// How many findings of a file are kept. A file can make a finding for every
// few bytes (a lone quote a line, a bad real a record); a user is shown the
// first ones and told how many more there were, so only those are kept and
// the rest are counted: memory stays bounded whatever the file.
#ifndef KIVCAM_HOST_CHECK_FINDING_LIMIT_H
#define KIVCAM_HOST_CHECK_FINDING_LIMIT_H

#include <cstddef>
#include <cstdint>
#include <vector>

#include "host/core/diagnostic.h"

namespace kivhost {

// The findings kept however many errors are asked for, once any limit is.
constexpr std::size_t kMaxKeptFindings = 10000;

// Which findings are kept, in file order: with maxErrors > 0, those up to and
// with the maxErrors-th error (counting warnings as errors with
// warningsAreErrors), and at most kMaxKeptFindings; warnings not at all
// without keepWarnings. The default keeps every finding.
struct FindingLimit {
  int maxErrors = 0;
  bool warningsAreErrors = false;
  bool keepWarnings = true;
};

// The findings counted but not kept.
struct FindingsNotKept {
  std::int64_t errors = 0;
  std::int64_t warnings = 0;
};

// File order of findings: by line, then column, of the place each is listed
// at (a consequence after its cause: Diagnostic::orderLine).
bool listedBefore(const Diagnostic& a, const Diagnostic& b);

// Trims a list of findings to what a limit keeps, counting what it drops.
// Findings may come in any order: a trim sorts the list (stably) into file
// order first. A finding dropped is never one that a later trim would keep,
// since those kept ahead of it stay or give way to earlier ones.
class FindingTrimmer {
 public:
  explicit FindingTrimmer(const FindingLimit& limit) : limit_(limit) {}

  // Whether the limit may drop anything.
  bool limited() const { return limit_.maxErrors > 0 || !limit_.keepWarnings; }
  // Trims *findings once it holds twice what a trim last left (and at least
  // twice kMaxKeptFindings): the cost stays linear in the findings made.
  void trimIfFull(std::vector<Diagnostic>* findings);
  // Sorts *findings into file order and drops what the limit does not keep.
  void trim(std::vector<Diagnostic>* findings);

  const FindingsNotKept& notKept() const { return notKept_; }

 private:
  FindingLimit limit_;
  FindingsNotKept notKept_;
  std::size_t keptAfterTrim_ = 0;
};

}  // namespace kivhost

#endif  // KIVCAM_HOST_CHECK_FINDING_LIMIT_H
