// Runs one contract check in a process of its own, so that a module that
// crashes, hangs or misbehaves in one check takes only that check down.
//
// The parent starts a copy of the program (no shell involved) as
//   PROGRAM validate --module PATH --run-check NAME
// and contains it: its standard output and error go to a pipe of which the
// parent keeps the head and the tail (kOutputHeadBytes, kOutputTailBytes) and
// counts the rest; its memory is limited (kChildMemoryLimit: an address-space
// limit natively, hard and soft alike, a job's process memory limit on
// Win32); it is stopped at the timeout; natively it runs in the sandbox when
// one is on (host/validate/sandbox.h: no network, a read-only file system but
// a private /tmp, the homes hidden, a PID namespace of its own); and every
// process it started ends with the check (natively the sandbox's PID
// namespace ends whole with the check's process, and without the sandbox the
// parent is the subreaper of its descendants and kills those left once the
// check has ended; on Win32 the check's processes are in a job that is killed
// when it is closed).
//
// The verdict comes through a channel the child can only write
// (host/validate/verdict_channel.h): natively a socket whose receiving side
// is shut down, on Win32 a pipe's write end; the parent holds the other end
// and reads the records as they come. Its descriptor's number and a secret
// made for this run reach the child on its standard input, which it reads
// before it loads the module (the command line holds neither). Every record
// is sealed with a keyed hash of the secret and numbered: each call into the
// module as it starts, so that a child that dies by a signal (Linux) or an
// exception code such as 0xC0000005 (Windows), CRASHED, ends the process
// itself, or is still running at the timeout, TIMEOUT, is reported with the
// call it was in; and at the end the check's outcome with the number of calls
// it made. The parent takes a verdict only from a process that then exited
// with status 0 and whose channel holds nothing but this run's records in
// sequence, the outcome of this check last, its count of calls the count the
// parent received; natively every record must come from the process that sent
// the first (the socket passes each sender's process), so that a copy of the
// check's process that the module forked cannot give the verdict.
//
// What this protects: a careless or clever module cannot make a check pass
// that it did not run: writing PASS wherever it can, reading back every
// descriptor or handle and replaying what it finds (there is nothing to
// read), ending the process early (natively also by forking a copy that goes
// on with the check), closing the host's handles or putting another file in
// the channel's place. What it does not: a module written to deceive this
// checker runs in the child's own process, as every in-process check does,
// and can defeat any of them: read the secret from the host's memory and
// seal an outcome of its own. The sandbox limits what such a module can do
// to the machine (it can still read what is not hidden, and print it), not
// what the report says of it (docs/validate.md: what validate does not
// protect against).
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

// Exit statuses of a check's child. Before the module is loaded they are the
// host's own failures; after it, the channel's record says that the module
// was under way, and the module is blamed.
constexpr unsigned long kChildUnknownCheck = 3;  // no check of the name given
constexpr unsigned long kChildNoChannel = 4;     // no channel read from standard input
constexpr unsigned long kChildChannelLost = 5;   // the channel could no longer be written

// The report shows the first kShownOutputLines lines of a check's output, and
// when the output was larger than what is kept, its last kShownTailLines too;
// each cut at kMaxOutputLineBytes; the rest is counted.
constexpr std::size_t kShownOutputLines = 5;
constexpr std::size_t kShownTailLines = 2;
constexpr std::size_t kMaxOutputLineBytes = 200;
// Of a check's output the parent keeps this much of the start and of the end;
// what lies between is read, its lines counted, and dropped.
constexpr std::size_t kOutputHeadBytes = std::size_t{32} * 1024;
constexpr std::size_t kOutputTailBytes = std::size_t{32} * 1024;

// The memory a check's process may use. Natively an address-space limit
// (RLIMIT_AS), not applied in a build with AddressSanitizer, whose shadow
// memory needs terabytes of address space; on Win32 the job's limit on a
// process's committed memory.
constexpr std::size_t kChildMemoryLimit = std::size_t{512} * 1024 * 1024;
// Whether this build applies kChildMemoryLimit.
bool childMemoryLimited();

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
  // output was longer than the part kept: then outputTail holds its last
  // lines and outputDropped counts the bytes between head and tail.
  std::vector<std::string> output;
  std::vector<std::string> outputTail;
  std::size_t outputLines = 0;
  bool outputCut = false;
  std::size_t outputDropped = 0;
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

// Whether a check's temporary file (its channel) can be made: false with
// *problem set when it cannot, validate's own failure, said before any check
// runs. Made as the channel is, in child_process_posix.cpp and
// child_process_win32.cpp.
bool canMakeTemporaryFile(std::string* problem);

// The child's side: reads its channel from standard input, runs the named
// check and writes its verdict to the channel. Answers the child's exit
// status: 0 when a verdict was written.
int runCheckInThisProcess(const std::string& modulePath, const std::string& checkName);

}  // namespace kivhost

#endif  // KIVCAM_HOST_VALIDATE_CHILD_RUNNER_H
