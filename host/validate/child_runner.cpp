// The runner that ties a check's process, its channel and its output
// together: the parent's verdict from how the child ended and what it left,
// and the child's side that runs the check and writes the verdict.
#include "host/validate/child_runner.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <new>

#include "host/module/module_call.h"
#include "host/program/program_path.h"
#include "host/validate/child_process.h"
#include "host/validate/fault_site.h"
#include "host/validate/output_capture.h"
#include "host/validate/verdict_channel.h"

#if defined(__SANITIZE_ADDRESS__)
// GCC and MSVC announce AddressSanitizer by __SANITIZE_ADDRESS__, Clang by __has_feature; both
// ways end in this one macro, which childMemoryLimited reads.
#define KIVCAM_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
// Nested because a preprocessor without __has_feature could not parse the test in the #elif
// itself.
#define KIVCAM_ADDRESS_SANITIZER 1
#endif
#endif

namespace kivhost {
namespace {

// ---- The child's side -------------------------------------------------------------

long childCalls = 0;
// Stays set once a mark fails: the final record is then not tried, and the child ends with
// kChildChannelLost.
bool channelLost = false;

// Announces the call under way on the channel: what a record costs is the
// system call alone (no buffering), so that it is sent before the module can
// crash the process.
void markCall(const char* call) {
  if (call[0] != '\0') ++childCalls;
  if (!sendRecord("CALL " + std::to_string(childCalls) + " " + call)) channelLost = true;
  // A fault says whether memory was refused in the call it ends.
  clearRefusedMemory();
}

// A failure of the host's own, before the module is loaded.
int hostFailure(unsigned long status, const std::string& text) {
  sendRecord("ERROR " + text);
  closeChannel();
  return static_cast<int>(status);
}

}  // namespace

bool childMemoryLimited() {
#if defined(KIVCAM_ADDRESS_SANITIZER)
  return false;
#else
  return true;
#endif
}

const char* contractStatusText(ContractStatus status) {
  switch (status) {
    case ContractStatus::kPassed:
      return "PASS";
    case ContractStatus::kFailed:
      return "FAIL";
    case ContractStatus::kCrashed:
      return "CRASHED";
    case ContractStatus::kTimedOut:
      return "TIMEOUT";
    case ContractStatus::kHostError:
      return "ERROR";
    case ContractStatus::kSkipped:
      return "SKIPPED";
  }
  // Each enumerator returns above, so only a value outside them gets here, and it must not read as
  // a pass.
  return "FAIL";
}

CheckReport runCheckIsolated(const std::string& modulePath, const ContractCheck& check,
                             int timeoutSeconds) {
  CheckReport report;
  report.name = check.name;
  report.summary = check.summary;
  report.status = ContractStatus::kFailed;
  report.expected = check.summary;
  const std::string secret = makeSecret();
  OutputCapture output;
  const auto started = std::chrono::steady_clock::now();
  ChildEnd end;
  std::string problem;
  const bool ran = runChild({"validate", "--module", modulePath, "--run-check", check.name}, secret,
                            timeoutSeconds, &output, &end, &problem);
  report.seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  const std::string cannotRun = "kivcam-host could not run the check: ";
  if (!ran) {
    report.status = ContractStatus::kHostError;
    report.seen = cannotRun + problem;
    return report;
  }
  output.report(&report);
  const ChildVerdict verdict = parseVerdict(end.channel, secret, check.name);
  const std::string where = verdict.call.empty() ? std::string() : " in " + verdict.call;
  report.inLoader = verdict.call == kLoadingCall;
  if (!verdict.written) report.call = verdict.call;
  const std::string ending = end.crashed ? end.how : "status " + std::to_string(end.exitCode);
  if (end.timedOut) {
    report.status = ContractStatus::kTimedOut;
    report.seen =
        "still running" + where + " after " + std::to_string(timeoutSeconds) + " s; stopped";
    return report;
  }
  if (end.otherWriterAt != std::string::npos) {
    // What the check's own process sent before another joined in: the call
    // it was in.
    const ChildVerdict own =
        parseVerdict(end.channel.substr(0, end.otherWriterAt), secret, check.name);
    const std::string ownCall = own.authentic && !own.written ? own.call : std::string();
    report.status = ContractStatus::kCrashed;
    report.call = ownCall;
    report.inLoader = ownCall == kLoadingCall;
    report.seen = "a process the module started" + (ownCall.empty() ? "" : " in " + ownCall) +
                  " wrote to the check's channel, where only the check's own process gives its "
                  "verdict; the check's process ended (" +
                  ending + ")";
    return report;
  }
  if (verdict.hostError) {
    report.status = ContractStatus::kHostError;
    report.seen = cannotRun + verdict.seen;
    return report;
  }
  // A crash is where a module that does not look whether it got its memory
  // ends at the limit: a crash after memory was refused says what the limit is.
  const std::string memory =
      childMemoryLimited() && faultAfterRefusedMemory(verdict.fault)
          ? "; memory had been refused: the check's process may use at most " +
                std::to_string(kChildMemoryLimit >> 20) + " MiB"
          : "";
  if (!verdict.authentic || end.channelOverflow) {
    if (end.channel.empty()) {
      // The child never began the check: the host's own side failed.
      report.status = ContractStatus::kHostError;
      report.seen = cannotRun + "its process ended (" + ending + ") before it began the check";
      return report;
    }
    report.status = ContractStatus::kCrashed;
    report.seen =
        "the check's channel holds lines that are not the host's records; the process "
        "ended (" +
        ending + ") without a verdict of the host's own";
    return report;
  }
  if (verdict.written && end.exitedNormally && end.exitCode == 0) {
    report.facts = verdict.facts;
    if (verdict.kind == "PASS") {
      report.status = ContractStatus::kPassed;
      report.expected.clear();
      return report;
    }
    report.expected = verdict.expected;
    report.seen = verdict.seen;
    return report;
  }
  if (!verdict.entered) {
    // Ended before loading the module: nothing of the module's had run.
    report.status = ContractStatus::kHostError;
    report.seen = cannotRun + "its process ended (" + ending + ") before it loaded the module";
    return report;
  }
  report.status = ContractStatus::kCrashed;
  const std::string site = describeFaultSite(verdict.fault);
  if (end.crashed) {
    report.seen = "crashed" + where + ": " + end.how + (site.empty() ? "" : " " + site) + memory;
  } else if (end.exitCode == kChildChannelLost) {
    report.seen = "the module closed the host's own handles" +
                  (where.empty() ? std::string(" during the check") : where) +
                  ": the check's result could not be written";
  } else if (!where.empty() && end.exitCode == 0) {
    // The host's own end of a check is status 0 with its result sent: a
    // status 0 without it is the module's ending the process, or its taking
    // the channel (another file put in its place), whose records then went
    // elsewhere.
    report.seen = "the check's process ended with status 0" + where +
                  " without the host's result reaching validate: the module ended it, or took "
                  "the host's channel" +
                  (site.empty() ? "" : ", having faulted " + site);
  } else if (!where.empty()) {
    report.seen = "the module ended the process with status " + std::to_string(end.exitCode) +
                  where + (site.empty() ? "" : ", having faulted " + site);
  } else {
    report.seen = "the check's process ended with status " + std::to_string(end.exitCode) +
                  (verdict.written ? " after giving its result" : " between calls into the module");
  }
  return report;
}

int runCheckInThisProcess(const std::string& modulePath, const std::string& checkName) {
  prepareChild();
  // The channel's handle and the secret, from standard input, which is then
  // empty: the module finds neither on the command line nor in the input.
  std::string line;
  unsigned long long handle = 0;
  char secret[64] = {};
  if (!readHandoff(&line) || std::sscanf(line.c_str(), "CHANNEL %llu %63s", &handle, secret) != 2) {
    std::fprintf(stderr,
                 "kivcam-host validate: --run-check is validate's own: it reads its channel "
                 "from standard input\n");
    return static_cast<int>(kChildNoChannel);
  }
  takeChannel(handle, secret);
  // The secret in the clear only in the channel's own storage, as its key.
  std::memset(secret, 0, sizeof secret);
  std::fill(line.begin(), line.end(), '\0');
  const ContractCheck* check = findContractCheck(checkName);
  if (check == nullptr) {
    return hostFailure(kChildUnknownCheck, "its child does not know the check " + checkName);
  }
  markCall("");
  if (channelLost) return static_cast<int>(kChildNoChannel);
  setModuleCallObserver(&markCall);
  CheckOutcome outcome;
  const HostHandlerFrame frame;
  try {
    outcome = check->run(modulePath);
  } catch (const std::bad_alloc&) {
    outcome.passed = false;
    outcome.expected = check->summary;
    outcome.seen = "the check ran out of memory";
  } catch (const std::exception& e) {
    outcome.passed = false;
    outcome.expected = check->summary;
    outcome.seen = std::string("the check stopped with an exception: ") + e.what();
  }
  setModuleCallObserver(nullptr);
  std::string text = "CHECK " + checkName + "\n" + (outcome.passed ? "PASS" : "FAIL") + "\ncalls " +
                     std::to_string(childCalls) + "\nexpected " + escapeLine(outcome.expected) +
                     "\nseen " + escapeLine(outcome.seen) + "\n";
  for (const auto& fact : outcome.facts) {
    text += "fact " + fact.first + " " + escapeLine(fact.second) + "\n";
  }
  const bool written = !channelLost && sendRecord(text);
  return closeChannel() && written ? 0 : static_cast<int>(kChildChannelLost);
}

}  // namespace kivhost
