/*
 * Replays the camera's intake over the text and gathers findings, entries and counts into one
 * ConfigCheck. The suppressions are read first, because the sink asks them about findings while
 * the replay is adding them; ordering, display columns and totals follow once the sink is emptied.
 * The other functions work on a finished check, so warningsAsErrors has to run before checkSummary
 * or checkCounts for their text to reflect it.
 */
#include "host/check/config_check.h"

#include <algorithm>

#include "host/check/intake_replay.h"
#include "host/check/suppressions.h"
#include "host/report/diagnostic_output.h"
#include "host/text/text_format.h"
#include "host/text/utf8_text.h"

namespace kivhost {

ConfigCheck checkConfiguration(std::string_view text, const std::string& fileName, bool withEntries,
                               const FindingLimit& limit) {
  ConfigCheck check;
  check.file = fileName;
  // Syntax faults, then the replay's findings, as each entry is parsed; the
  // warnings a suppression comment allows are left out as they are made.
  Suppressions suppressions(text, fileName);
  // A copy, as the caller's limit is const; an allowed predicate already set in it is replaced.
  // The lambda refers to suppressions, which therefore has to outlive the sink.
  FindingLimit allowing = limit;
  allowing.allowed = [&suppressions](const Diagnostic& d) { return suppressions.allows(d); };
  FindingSink findings(allowing);
  // The names are handed over even without entries. With entries, check.names must stay alive
  // beside them, as each nameData points into its blocks.
  const IntakeResult intake =
      replayIntake(text, fileName, &findings, withEntries ? &check.entries : nullptr, &check.names);
  std::vector<Diagnostic> ofSuppressions = suppressions.findings();
  findings.add(&ofSuppressions);
  check.tableEntries = intake.tableEntries;
  check.namedEntries = intake.namedEntries;
  check.distinctNames = intake.distinctNames;
  check.beyondDll = intake.beyondDll;
  // File order, but a consequence after its cause; at one place, the parser's
  // findings (causes) before the replay's. Both parts are trimmed already; the
  // two together are trimmed once more.
  check.diagnostics = findings.take();
  if (!findings.limited()) {
    std::stable_sort(check.diagnostics.begin(), check.diagnostics.end(), listedBefore);
  }
  setDisplayColumns(text, &check.diagnostics);
  check.notKept = findings.notKept();
  // Starts from the findings counted but not kept, then adds the kept ones: 5 and 20 errors make
  // 25.
  check.errors = check.notKept.errors;
  check.warnings = check.notKept.warnings;
  for (const Diagnostic& d : check.diagnostics) {
    (d.severity == Severity::kError ? check.errors : check.warnings) += 1;
  }
  return check;
}

// A name is never split: with 65530 of the 65536 bytes used, a name of 10 opens a new block and
// the last 6 stay empty. used_ starts at a full block, so the first name allocates one before
// blocks_.back() is read. No NUL is added; the length has to be kept by the caller.
const char* NameStore::keep(std::string_view name) {
  if (name.empty()) return nullptr;
  if (kBlockBytes - used_ < name.size()) {
    blocks_.push_back(std::make_unique<char[]>(kBlockBytes));
    used_ = 0;
  }
  char* const kept = blocks_.back().get() + used_;
  std::memcpy(kept, name.data(), name.size());
  used_ += name.size();
  return kept;
}

void warningsAsErrors(ConfigCheck* check) {
  for (Diagnostic& d : check->diagnostics) {
    if (d.severity != Severity::kWarning) continue;
    d.severity = Severity::kError;
    d.message += " [--werror]";
  }
  // errors and warnings already include the findings not kept, so both pairs are shifted: 2 errors
  // and 3 warnings become 5 and 0. A second call changes nothing.
  check->errors += check->warnings;
  check->warnings = 0;
  check->notKept.errors += check->notKept.warnings;
  check->notKept.warnings = 0;
}

std::string checkSummary(const ConfigCheck& check) {
  return lineSafeText(check.file) + ": " + checkCounts(check);
}

std::string checkCounts(const ConfigCheck& check) {
  std::string text;
  if (check.errors == 0 && check.warnings == 0) {
    text += "no problems";
  } else {
    text += plural(static_cast<std::size_t>(check.errors), "error", "errors") + ", " +
            plural(static_cast<std::size_t>(check.warnings), "warning", "warnings");
  }
  if (check.tableEntries == 0) return text + "; the camera's table is empty";
  text += "; the camera's table holds " +
          plural(static_cast<std::size_t>(check.tableEntries), "entry", "entries") + ", " +
          std::to_string(check.namedEntries) + " named";
  if (check.beyondDll) text += " (in the 32-bit KivCam.dll likely none: too large a table)";
  return text;
}

}  // namespace kivhost
