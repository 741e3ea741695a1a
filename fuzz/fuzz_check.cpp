// Arbitrary bytes as a configuration file for `check`: the replay of the
// camera's intake and its findings, with the table's entries kept as --html
// keeps them, and as far as a limit keeps them; and the entries and values the
// host's parser and reader stream from the text must be those a whole-file
// parse written apart from them finds. Aborts on the first disagreement.
#include <cstdint>
#include <string>

#include "fuzz_support.h"
#include "host/check/config_check.h"
#include "host/config/config_syntax.h"
#include "host/report/diagnostic.h"
#include "tests/fixtures/reader_agreement.h"

namespace {

using kivfuzz::require;

// Under a limit, the findings kept are the first of those the whole check
// makes (as a user is shown them), and the counts are the same.
void compareLimitedWithWhole(const std::string& text, const std::string& file,
                             const kivhost::ConfigCheck& whole) {
  const kivhost::FindingLimit limit = {1 + static_cast<int>(text.size() % 5),
                                       (text.size() & 2) != 0, (text.size() & 1) != 0};
  const kivhost::ConfigCheck kept = kivhost::checkConfiguration(text, file, false, limit);
  require(kept.errors == whole.errors && kept.warnings == whole.warnings, "limited counts differ");
  std::size_t next = 0;
  std::size_t errors = 0;
  for (const kivhost::Diagnostic& d : whole.diagnostics) {
    const bool error = d.severity == kivhost::Severity::kError || limit.warningsAreErrors;
    if (!error && !limit.keepWarnings) continue;
    if (errors == static_cast<std::size_t>(limit.maxErrors)) break;
    require(next < kept.diagnostics.size(), "limited check keeps too few");
    require(kivhost::formatDiagnostic(kept.diagnostics[next++]) == kivhost::formatDiagnostic(d),
            "limited check keeps another finding");
    errors += error ? 1 : 0;
  }
  require(next == kept.diagnostics.size(), "limited check keeps too many");
}

// Everything of a check that its output shows or a later rule reads: the
// findings whole, the counts and each entry of the table.
std::string described(const kivhost::ConfigCheck& check) {
  std::string out;
  for (const kivhost::Diagnostic& d : check.diagnostics) {
    out += kivhost::formatDiagnostic(d) + " " + std::to_string(d.length) + "\n";
    for (const kivhost::Note& n : d.notes) {
      out += " " + std::to_string(n.line) + ":" + std::to_string(n.column) + " " + n.message + "\n";
    }
    for (const kivhost::FixIt& f : d.fixIts) {
      out += " " + std::to_string(f.line) + ":" + std::to_string(f.column) + "+" +
             std::to_string(f.length) + " " + f.replacement + "\n";
    }
  }
  out += std::to_string(check.errors) + " " + std::to_string(check.warnings) + " " +
         std::to_string(check.tableEntries) + " " + std::to_string(check.namedEntries) + "\n";
  for (const kivhost::CheckedEntry& e : check.entries) {
    out += std::string(e.name()) + " " + std::to_string(e.x) + " " + std::to_string(e.y) + " " +
           std::to_string(e.z) + " " + std::to_string(e.line) + ":" + std::to_string(e.column) +
           "+" + std::to_string(e.length) + " " + std::to_string(e.firstLineOfName) + " " +
           std::to_string(e.posi) + std::to_string(int{e.named}) + std::to_string(int{e.cut}) +
           std::to_string(int{e.coordinatesRead}) + std::to_string(int{e.outOfStep}) +
           std::to_string(int{e.outlierAxes}) + "\n";
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const std::string file = "KivCam.txt";
  const std::string disagreement = kivfixtures::readerDisagreement(text);
  require(disagreement.empty(),
          "the streamed parse and the whole-file parse differ: " + disagreement);
  const kivhost::ConfigCheck check = kivhost::checkConfiguration(text, file, true);
  std::int64_t errors = 0, warnings = 0;
  for (const kivhost::Diagnostic& d : check.diagnostics) {
    require(d.line >= 1 && d.column >= 1, "a finding without a place");
    (d.severity == kivhost::Severity::kError ? errors : warnings) += 1;
  }
  require(errors == check.errors && warnings == check.warnings, "summary counts differ");
  require(check.tableEntries >= 0 && check.tableEntries <= kiv::kMaxPositionCount,
          "table size out of range");
  require(check.entries.size() <= static_cast<std::size_t>(check.tableEntries),
          "more entries than the table holds");
  (void)kivhost::checkSummary(check);
  // Regular lines taken the quick way check as they do value by value.
  kivhost::setRegularLinesFast(false);
  const kivhost::ConfigCheck slow = kivhost::checkConfiguration(text, file, true);
  kivhost::setRegularLinesFast(true);
  require(described(slow) == described(check), "regular lines check otherwise the slow way");
  compareLimitedWithWhole(text, file, check);
  return 0;
}
