// Runs one contract check in a process of its own, so that a module that
// crashes or hangs in one check takes only that check down.
//
// The parent starts a copy of the program (no shell involved) as
//   PROGRAM validate --module PATH --run-check NAME --result FILE
// with its standard output and error going to a file of their own, waits for
// it with a timeout, and reads the child's verdict from FILE. While the check
// runs, FILE names the call into the module under way, so that a child that
// dies by a signal (Linux) or an exception code such as 0xC0000005 (Windows),
// CRASHED, or one still running at the timeout, killed and TIMEOUT, is
// reported with the call it was in.
//
// runCheckIsolated may be called from several threads at once.
#ifndef KIVCAM_HOST_VALIDATE_CHILD_RUNNER_H
#define KIVCAM_HOST_VALIDATE_CHILD_RUNNER_H

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "host/validate/contract.h"

namespace kivhost {

// A check's verdict. kHostError: kivcam-host itself could not run the check
// (its child process failed on the host's side, not in the module).
// kSkipped: not run, because the check it needs did not pass or return.
enum class ContractStatus { kPassed, kFailed, kCrashed, kTimedOut, kHostError, kSkipped };

// "PASS", "FAIL", "CRASHED", "TIMEOUT", "ERROR", "SKIPPED".
const char* contractStatusText(ContractStatus status);

// Exit statuses of a check's child that are the host's own failures.
constexpr unsigned long kChildUnknownCheck = 3;  // no check of the name given
constexpr unsigned long kChildNoResultFile = 4;  // the result file could not be written

// At most this many lines of a check's own output are kept for the report,
// each cut at kMaxOutputLineBytes; the rest is counted.
constexpr std::size_t kShownOutputLines = 5;
constexpr std::size_t kMaxOutputLineBytes = 200;

struct CheckReport {
  std::string name;
  std::string summary;
  ContractStatus status = ContractStatus::kFailed;
  std::string expected;  // empty when passed or skipped
  std::string seen;      // for a skipped check: why
  // What the check learnt of the module (CheckOutcome::facts).
  std::vector<std::pair<std::string, std::string>> facts;
  // The first lines the module (or anything in the check's process) wrote to
  // standard output or error, as written; outputLines counts them all (a
  // last line without its line end included), outputCut says whether the
  // output was longer than the part read.
  std::vector<std::string> output;
  std::size_t outputLines = 0;
  bool outputCut = false;
  double seconds = 0.0;  // how long its process ran
  // The call into the module under way when the check crashed or was stopped
  // ("CamComputeFrame (callback slot 24)"), or "".
  std::string call;
  // The check crashed, or was stopped, while the module was being loaded.
  bool inLoader = false;
  // The check's ContractCheck::hazard: null for a rule of the host contract.
  const char* hazard = nullptr;
};

// Runs check against modulePath in a child: a copy of the running program.
CheckReport runCheckIsolated(const std::string& modulePath, const ContractCheck& check,
                             int timeoutSeconds);

// The child's side: runs the named check and writes its verdict to resultPath.
// Answers the child's exit status: 0 when a verdict was written.
int runCheckInThisProcess(const std::string& modulePath, const std::string& checkName,
                          const std::string& resultPath);

}  // namespace kivhost

#endif  // KIVCAM_HOST_VALIDATE_CHILD_RUNNER_H
