/*
 * Cuts a growing list of findings down to a limit, in place, and adds what it drops to running
 * totals. trimIfFull lets the list overrun between trims, so a last call of trim is needed to
 * bring it within the limit. Both do nothing when no limit is set.
 */
#include "host/check/finding_limit.h"

#include <algorithm>
#include <utility>

namespace kivhost {

bool listedBefore(const Diagnostic& a, const Diagnostic& b) {
  const std::int64_t lineA = a.orderLine > 0 ? a.orderLine : a.line;
  const std::int64_t lineB = b.orderLine > 0 ? b.orderLine : b.line;
  if (lineA != lineB) return lineA < lineB;
  // The column follows the same choice as the line, so the two never mix places.
  const std::int64_t columnA = a.orderLine > 0 ? a.orderColumn : a.column;
  const std::int64_t columnB = b.orderLine > 0 ? b.orderColumn : b.column;
  return columnA < columnB;
}

void FindingTrimmer::trimIfFull(std::vector<Diagnostic>* findings) {
  if (!limited()) return;
  // After a trim that left 15000, the next waits for 30000; the least is 20000.
  if (findings->size() < 2 * std::max(keptAfterTrim_, kMaxKeptFindings)) return;
  trim(findings);
}

void FindingTrimmer::trim(std::vector<Diagnostic>* findings) {
  if (!limited()) return;
  std::stable_sort(findings->begin(), findings->end(), listedBefore);
  std::size_t kept = 0;
  std::size_t errors = 0;
  const auto keeps = [&](const Diagnostic& d) {
    const bool error = d.severity == Severity::kError || limit_.warningsAreErrors;
    if (!error && !limit_.keepWarnings) return false;
    // With maxErrors 2, error, warning, error, warning keeps three: after the second error,
    // warnings go too.
    if (limit_.maxErrors > 0 &&
        (errors >= static_cast<std::size_t>(limit_.maxErrors) || kept >= kMaxKeptFindings)) {
      return false;
    }
    ++kept;
    errors += error ? 1 : 0;
    return true;
  };
  std::size_t out = 0;
  for (std::size_t i = 0; i < findings->size(); ++i) {
    Diagnostic& d = (*findings)[i];
    if (keeps(d)) {
      if (out != i) (*findings)[out] = std::move(d);
      ++out;
    } else {
      (d.severity == Severity::kError ? notKept_.errors : notKept_.warnings) += 1;
    }
  }
  findings->resize(out);
  keptAfterTrim_ = findings->size();
}

}  // namespace kivhost
