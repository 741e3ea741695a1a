// The report of `kivcam-host validate`: what the checks found, and its three
// forms: text lines for a terminal, one JSON document, and JUnit XML, the
// format CI systems read. Every text from the module (its information texts,
// its output, what a check saw) goes through the host's one encoding rule
// (host/text/utf8_text.h), so no writer can meet a byte it cannot write.
#ifndef KIVCAM_HOST_VALIDATE_VALIDATE_REPORT_H
#define KIVCAM_HOST_VALIDATE_VALIDATE_REPORT_H

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "host/validate/child_runner.h"

namespace kivhost {

// A check accepted as it is (--waive): why, and where the waiver file says so
// ("waivers.txt:3").
struct CheckWaiver {
  std::string reason;
  std::string where;
};

struct ValidationReport {
  std::string module;
  // The checks chosen, in the order of contractChecks().
  std::vector<CheckReport> checks;
  bool allChecks = true;  // false: --only or --skip chose some
  // The information texts DLLInit wrote (info-record's facts), or why there
  // are none.
  std::vector<std::pair<std::string, std::string>> information;
  std::string noInformation;
  // Set when the file is not a camera module at all: why.
  std::string notACameraModule;
  double seconds = 0.0;
  // The waivers that name a chosen check, by the check's name.
  std::map<std::string, CheckWaiver> waivers;
  // --strict: a SKIPPED check fails the run, as a failed one does.
  bool strict = false;
  // The command that runs one check alone, but for "--only NAME": the
  // program, "validate" and the options that matter (the module, the
  // timeout). Empty: no such line is shown.
  std::vector<std::string> rerun;
  // Whether each check ran in the sandbox (host/validate/sandbox.h), and the
  // header's words for it.
  bool sandboxed = false;
  std::string sandbox;

  int count(ContractStatus status) const;
  int passed() const { return count(ContractStatus::kPassed); }
  int skipped() const { return count(ContractStatus::kSkipped); }
  int failed() const;  // every status but PASS and SKIPPED
  // The waiver of a check that did not pass, or null: a check that passed
  // needs none.
  const CheckWaiver* waiverOf(const CheckReport& check) const;
  int waived() const;  // the checks that did not pass and are waived
  // Whether the run passes: the file is a camera module, every check that
  // did not pass is waived or (unless strict) SKIPPED.
  bool success() const;
  // Whether every rule of the host contract that was chosen held: only checks
  // of KivCam's own rules (ContractCheck::hazard) failed, if any, and they
  // by FAIL alone (a crash is a crash in any host).
  bool keepsHostContract() const;
};

// "13 passed, 7 failed, 1 skipped: the module breaks the host contract"; a
// failed check of KivCam's own rule adds what it puts at risk ("..., and its
// results are at risk: they depend on the x87 precision ...") and leaves a
// module that keeps the host contract keeping it.
std::string verdictLine(const ValidationReport& report);

// The header's lines, known before any check runs: the module, and why there
// are no information texts when that is known already (noInformation).
std::vector<std::string> headerLines(const ValidationReport& report);

// The information texts, one line each ("  name:    \"Kiv Camera DLL\""), as
// the text report gives them under info-record's status line.
std::vector<std::string> informationLines(const ValidationReport& report);

// "RUN name: summary", as a check starts.
std::string startLine(const ContractCheck& check);

// A check's status line ("PASS exports (0.01 s)", the time its process ran;
// none for a check SKIPPED; "WAIVED placement (CRASHED, 0.01 s)" for a waived
// one) and what follows it: the waiver's reason, expected and seen or the
// reason it was skipped, info-record's information texts, and for a check
// that failed, crashed or hung the command that runs it alone ("  rerun:
// ..."). The module's output is not among them: outputLines.
std::vector<std::string> checkLines(const ValidationReport& report, const CheckReport& check);

// The command line that runs check alone, quoted for the system's shell (a
// POSIX shell natively, the Windows command line on Win32), for a check that
// failed, crashed or hung; "" for any other, or when the report has no rerun
// command.
std::string rerunCommand(const ValidationReport& report, const CheckReport& check);

// One argument quoted for a POSIX shell: as it is when it holds only
// characters no shell reads, else in single quotes, and in $'...' with \xNN
// escapes when it holds a control character or a byte that is not UTF-8.
std::string shellQuoted(const std::string& argument);
// One argument quoted for the Windows command line, as the C runtime and
// CommandLineToArgvW split it.
std::string windowsQuoted(const std::string& argument);

// The module's output a check saw, as the report shows it: its first lines,
// how many more there were, its last lines ("  module output: ...").
std::vector<std::string> outputLines(const CheckReport& check);

// What follows the checks in the text report, before the verdict: the
// SKIPPED checks (not waived) folded by their reason, one status line and one
// reason for all that share it (those skipped because the file is not a
// camera module only when listSkipsOfNonModule); the module's output shown
// once for every set of checks that saw the same; and the warnings. With
// onlyNotPassing (--quiet) the output only of checks that did not pass, and
// no warnings.
std::vector<std::string> closingLines(const ValidationReport& report, bool listSkipsOfNonModule,
                                      bool onlyNotPassing);

// The report's warnings, which fail nothing: a module that prints, a waiver
// of a check that passed.
std::vector<std::string> reportWarnings(const ValidationReport& report);

// The report as one JSON document (two-space indent, keys in a fixed order).
std::string reportJson(const ValidationReport& report);

// The report as JUnit XML: one testsuite named by the module, one testcase per
// check; FAIL is a failure, CRASHED, TIMEOUT and ERROR are errors, SKIPPED is
// skipped; the module's output is the testcase's system-out.
std::string reportJunit(const ValidationReport& report);

}  // namespace kivhost

#endif  // KIVCAM_HOST_VALIDATE_VALIDATE_REPORT_H
