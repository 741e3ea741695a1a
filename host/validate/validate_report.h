// The report of `kivcam-host validate`: what the checks found, and its three
// forms: text lines for a terminal, one JSON document, and JUnit XML, the
// format CI systems read. Every text from the module (its information texts,
// its output, what a check saw) goes through the host's one encoding rule
// (host/text/utf8_text.h), so no writer can meet a byte it cannot write.
#ifndef KIVCAM_HOST_VALIDATE_VALIDATE_REPORT_H
#define KIVCAM_HOST_VALIDATE_VALIDATE_REPORT_H

#include <string>
#include <utility>
#include <vector>

#include "host/validate/child_runner.h"

namespace kivhost {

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

  int count(ContractStatus status) const;
  int passed() const { return count(ContractStatus::kPassed); }
  int skipped() const { return count(ContractStatus::kSkipped); }
  int failed() const;  // every status but PASS and SKIPPED
  bool success() const { return failed() == 0 && skipped() == 0 && notACameraModule.empty(); }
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
// none for a check SKIPPED) and what follows it: expected and seen, or the reason
// it was skipped, and at most a few lines of the module's output.
std::vector<std::string> checkLines(const CheckReport& check);

// The report as one JSON document (two-space indent, keys in a fixed order).
std::string reportJson(const ValidationReport& report);

// The report as JUnit XML: one testsuite named by the module, one testcase per
// check; FAIL is a failure, CRASHED, TIMEOUT and ERROR are errors, SKIPPED is
// skipped; the module's output is the testcase's system-out.
std::string reportJunit(const ValidationReport& report);

}  // namespace kivhost

#endif  // KIVCAM_HOST_VALIDATE_VALIDATE_REPORT_H
