// The verdict channel between a check's process and the parent: the record
// the child writes (the call under way, then the check's outcome), the secret
// made for one run and the checksum keyed by it, the parent's reading of the
// record, and the child's side of the channel (the handle it is handed, its
// writes, the fault record).
#ifndef KIVCAM_HOST_VALIDATE_VERDICT_CHANNEL_H
#define KIVCAM_HOST_VALIDATE_VERDICT_CHANNEL_H

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

namespace kivhost {

// ---- The channel's record ----------------------------------------------------------
// While the check runs: one line, "KIVCAM SECRET CALL N NAME", N the calls
// into the module made so far and NAME the one under way (blank when none),
// padded to a fixed length so that each mark overwrites the last. At the end:
//   KIVCAM SECRET CHECK NAME
//   PASS or FAIL
//   calls N
//   expected TEXT, seen TEXT, fact NAME TEXT
//   sum CHECKSUM
// with '\\', '\n' and '\r' escaped in the texts so that each stays on one line,
// and the checksum keyed by the secret over every line before it. A failure
// of the host's own before the module is loaded is "KIVCAM SECRET ERROR TEXT".
// After the call record, once the process faults: "FAULT " and where
// (host/validate/fault_site.h).

constexpr char kRecordMark[] = "KIVCAM ";
constexpr std::size_t kCallRecordBytes = 200;
constexpr char kLoadingCall[] = "loading the module";
constexpr char kFaultMark[] = "FAULT ";
// The most of a channel the parent reads: far more than a verdict takes.
constexpr std::size_t kMaxChannelBytes = std::size_t{256} * 1024;

std::string escapeLine(const std::string& text);
std::string unescapeLine(const std::string& text);

// The record's checksum over text, keyed by the secret.
std::string recordSum(const std::string& secret, const std::string& text);

// A secret for one run: 128 random bits as hex.
std::string makeSecret();

// What the parent reads from the channel once the child has ended.
struct ChildVerdict {
  bool authentic = false;  // the record carries the run's secret
  bool entered = false;    // a call into the module was made
  bool written = false;    // a whole verdict, its checksum right, for this check
  bool hostError = false;  // the child's own failure before loading the module
  std::string kind;        // PASS, FAIL
  std::string expected;
  std::string seen;
  std::vector<std::pair<std::string, std::string>> facts;
  long calls = 0;
  std::string call;   // no verdict: the call into the module under way, or ""
  std::string fault;  // no verdict: where the process faulted, as recorded, or ""
};

ChildVerdict parseVerdict(const std::string& contents, const std::string& secret,
                          const std::string& checkName);

// ---- The child's side of the channel -----------------------------------------------

// Reads the line that hands the child its channel from standard input.
bool readHandoff(std::string* line);
// Takes the channel's handle (Win32) or descriptor as handed.
void takeChannel(unsigned long long value);
bool writeChannel(const std::string& text, bool truncate);
// The fault record after the call record, from the fault's handler.
void writeFaultRecord(const char* record, std::size_t size);
bool closeChannel();

// Records where the process faulted, after the call under way: fixed
// storage only, as the fault's handler runs it.
void recordFault(const char* line, std::size_t size);

}  // namespace kivhost

#endif  // KIVCAM_HOST_VALIDATE_VERDICT_CHANNEL_H
