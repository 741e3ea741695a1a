/*
 * Formats findings as text lines and implements the sink that bounds how many are held. A new
 * finding meets the limit's allowed test, then the watcher, then a possible trim, and only then
 * joins held_. A trim sorts held_, compacts it in place and adds what it drops to notKept_. Taking
 * the findings trims once more, so the result obeys the limit even when no add set off a trim.
 */
#include "host/report/diagnostic.h"

#include <algorithm>

#include "host/text/text_format.h"
#include "host/text/utf8_text.h"

namespace kivhost {

std::string formatDiagnostic(const Diagnostic& d) {
  return lineSafeText(d.file) + ":" + std::to_string(d.line) + ":" +
         std::to_string(d.shownColumn > 0 ? d.shownColumn : d.column) + ": " +
         severityText(d.severity) + ": " + d.message + " " + std::string(ruleTag(d.rule));
}

std::string formatNote(const std::string& file, const Note& note) {
  return lineSafeText(file) + ":" + std::to_string(note.line) + ":" +
         std::to_string(note.shownColumn > 0 ? note.shownColumn : note.column) +
         ": note: " + note.message;
}

std::string quoteForMessage(const std::string& text) {
  // The cut is made on the raw bytes, before escaping, so the quoted text can come out longer than
  // 60.
  const std::size_t kept = cutAtCharacter(text, 60);
  std::string shown = shownText(std::string_view(text).substr(0, kept));
  if (kept < text.size()) shown += "...";
  return "'" + shown + "'";
}

bool listedBefore(const Diagnostic& a, const Diagnostic& b) {
  const std::int64_t lineA = a.orderLine > 0 ? a.orderLine : a.line;
  const std::int64_t lineB = b.orderLine > 0 ? b.orderLine : b.line;
  if (lineA != lineB) return lineA < lineB;
  const std::int64_t columnA = a.orderLine > 0 ? a.orderColumn : a.column;
  const std::int64_t columnB = b.orderLine > 0 ? b.orderColumn : b.column;
  return columnA < columnB;
}

Diagnostic& FindingSink::add(Diagnostic finding) {
  if (limit_.allowed && limit_.allowed(finding)) {
    allowed_ = std::move(finding);
    return *allowed_;
  }
  if (watcher_) watcher_(finding);
  trimIfFull();  // before the push: the finding answered stays in place
  held_.push_back(std::move(finding));
  return held_.back();
}

void FindingSink::add(std::vector<Diagnostic>* findings) {
  for (Diagnostic& finding : *findings) add(std::move(finding));
  findings->clear();
}

void FindingSink::add(FindingSink&& other) {
  // Taking may drop findings by the other sink's own limit and raise its counts, so those are read
  // only afterwards.
  std::vector<Diagnostic> findings = other.take();
  add(&findings);
  notKept_.errors += other.notKept_.errors;
  notKept_.warnings += other.notKept_.warnings;
  other.notKept_ = FindingsNotKept();
}

std::vector<Diagnostic> FindingSink::take() {
  trim();
  keptAfterTrim_ = 0;
  std::vector<Diagnostic> kept;
  kept.swap(held_);
  return kept;
}

void FindingSink::trimIfFull() {
  if (!limited()) return;
  // With nothing trimmed yet, the first trim comes at 20000 held; if it leaves 15000, the next
  // waits for 30000.
  if (held_.size() < 2 * std::max(keptAfterTrim_, kMaxKeptFindings)) return;
  trim();
}

void FindingSink::trim() {
  if (!limited()) return;
  std::stable_sort(held_.begin(), held_.end(), listedBefore);
  std::size_t kept = 0;
  std::size_t errors = 0;
  const auto keeps = [&](const Diagnostic& d) {
    const bool error = d.severity == Severity::kError || limit_.warningsAreErrors;
    if (!error && !limit_.keepWarnings) return false;
    // Tested before counting, so the error that reaches the limit is kept and what follows is not:
    // with maxErrors 2, error, warning, error, warning keeps the first three.
    if (limit_.maxErrors > 0 &&
        (errors >= static_cast<std::size_t>(limit_.maxErrors) || kept >= kMaxKeptFindings)) {
      return false;
    }
    ++kept;
    errors += error ? 1 : 0;
    return true;
  };
  std::size_t out = 0;
  for (std::size_t i = 0; i < held_.size(); ++i) {
    Diagnostic& d = held_[i];
    if (keeps(d)) {
      if (out != i) held_[out] = std::move(d);
      ++out;
    } else {
      (d.severity == Severity::kError ? notKept_.errors : notKept_.warnings) += 1;
    }
  }
  held_.erase(held_.begin() + static_cast<std::ptrdiff_t>(out), held_.end());
  keptAfterTrim_ = held_.size();
}

}  // namespace kivhost
