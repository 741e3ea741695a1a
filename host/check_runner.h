// Runs one contract check in a process of its own, so that a module that
// crashes or hangs in one check takes only that check down.
//
// The parent starts a copy of the program (no shell involved) as
//   PROGRAM validate --module PATH --run-check NAME --result FILE
// waits for it with a timeout, and reads the child's verdict from FILE. A child
// that dies by a signal (Linux) or an exception code such as 0xC0000005
// (Windows) is CRASHED; one still running at the timeout is killed and TIMEOUT.
#ifndef KIVCAM_HOST_CHECK_RUNNER_H
#define KIVCAM_HOST_CHECK_RUNNER_H

#include <string>

#include "contract.h"

namespace kivhost {

enum class CheckStatus { kPassed, kFailed, kCrashed, kTimedOut };

// "PASS", "FAIL", "CRASHED", "TIMEOUT".
const char* checkStatusText(CheckStatus status);

struct CheckReport {
  std::string name;
  std::string summary;
  CheckStatus status = CheckStatus::kFailed;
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

// Runs check against modulePath in a child started from program.
IsolatedCheckResult runCheckIsolated(const std::string& program, const std::string& modulePath,
                                     const ContractCheck& check, int timeoutSeconds);

// The child's side: runs the named check and writes its verdict to resultPath.
// Answers the child's exit status: 0 when a verdict was written.
int runCheckInThisProcess(const std::string& modulePath, const std::string& checkName,
                          const std::string& resultPath);

// The running program's own file (/proc/self/exe, GetModuleFileNameW), or "".
std::string selfExecutablePath();

}  // namespace kivhost

#endif  // KIVCAM_HOST_CHECK_RUNNER_H
