// Runs one contract check in a process of its own, so that a module that
// crashes or hangs in one check takes only that check down.
//
// The parent starts a copy of the program (no shell involved) as
//   PROGRAM validate --module PATH --run-check NAME --result FILE
// waits for it with a timeout, and reads the child's verdict from FILE. A child
// that dies by a signal (Linux) or an exception code such as 0xC0000005
// (Windows) is CRASHED; one still running at the timeout is killed and TIMEOUT.
#ifndef KIVCAM_HOST_VALIDATE_CHILD_RUNNER_H
#define KIVCAM_HOST_VALIDATE_CHILD_RUNNER_H

#include <string>

#include "host/validate/contract.h"

namespace kivhost {

// A check's verdict. kHostError: kivcam-host itself could not run the check
// (its child process failed on the host's side, not in the module).
enum class ContractStatus { kPassed, kFailed, kCrashed, kTimedOut, kHostError };

// "PASS", "FAIL", "CRASHED", "TIMEOUT", "ERROR".
const char* contractStatusText(ContractStatus status);

// Exit statuses of a check's child that are the host's own failures.
constexpr unsigned long kChildUnknownCheck = 3;  // no check of the name given
constexpr unsigned long kChildNoResultFile = 4;  // the result file could not be written

struct CheckReport {
  std::string name;
  std::string summary;
  ContractStatus status = ContractStatus::kFailed;
  std::string expected;  // empty when passed
  std::string seen;
};

struct IsolatedCheckResult {
  CheckReport report;
  // The child could not load the module at all; loadError says why. The
  // report is then not meaningful.
  bool unloadable = false;
  std::string loadError;
};

// Runs check against modulePath in a child: a copy of the running program.
IsolatedCheckResult runCheckIsolated(const std::string& modulePath, const ContractCheck& check,
                                     int timeoutSeconds);

// The child's side: runs the named check and writes its verdict to resultPath.
// Answers the child's exit status: 0 when a verdict was written.
int runCheckInThisProcess(const std::string& modulePath, const std::string& checkName,
                          const std::string& resultPath);

}  // namespace kivhost

#endif  // KIVCAM_HOST_VALIDATE_CHILD_RUNNER_H
