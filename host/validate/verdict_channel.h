// The verdict channel between a check's process and the parent: the records
// the child sends (each call into the module as it starts, a fault, the
// check's outcome), each sealed with a tag keyed by a secret made for one
// run, the parent's reading of them, and the child's side of the channel (the
// descriptor or handle it is handed, its writes).
//
// The channel is a stream the child can only write: natively one end of a
// socket pair whose receiving side is shut down (a socket, unlike a pipe,
// cannot be opened again through /proc/self/fd with another access), on Win32
// the write end of a pipe. The parent holds the other end and reads the
// records as the child sends them, so that nothing of them stays where the
// child could read it back. The secret reaches the child on its standard
// input, which it reads before it loads the module (the input is empty after
// that); from then on it lives only in the child's memory.
//
// What this protects: a module that writes PASS (or anything else) to every
// descriptor, handle or file it can find, reads every one back, replays what
// it finds, or ends the process early, cannot make the parent take a verdict
// the host did not give: the channel holds nothing it can read, and a line
// that is not a sealed record of this run, in sequence, marks the channel as
// written by someone else. The parent also holds the record to what it saw
// itself: the outcome is taken only from a process that then exited with
// status 0, the count of calls in the outcome must match the call records
// the parent received, and natively every record must come from the process
// that sent the first (child_process_posix.cpp), not from a forked copy.
// What it cannot protect against: a module written to deceive this checker
// runs in the check's own process, and can read the secret from the host's
// memory and seal records of its own, as it can defeat any check made inside
// the process it runs in.
#ifndef KIVCAM_HOST_VALIDATE_VERDICT_CHANNEL_H
#define KIVCAM_HOST_VALIDATE_VERDICT_CHANNEL_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace kivhost {

// ---- The channel's records ---------------------------------------------------------
// One line each, "KIVCAM SEQ TAG BODY": SEQ counts the records from 0, TAG is
// the keyed hash (SipHash-2-4, 64 bits as 16 hex digits) of SEQ and BODY, and
// BODY is escaped onto the one line ('\\', '\n', '\r'). The bodies:
//   CALL N NAME     a call into the module starts (N the calls so far, NAME
//                   the one under way), or the host is back (NAME empty)
//   FAULT FIELDS    where the process faulted (host/validate/fault_site.h)
//   ERROR TEXT      a failure of the host's own before the module is loaded
//   CHECK NAME\n PASS or FAIL\n calls N\n expected TEXT\n seen TEXT\n
//   fact NAME TEXT\n...   the outcome, the last record

constexpr char kRecordMark[] = "KIVCAM ";
constexpr char kLoadingCall[] = "loading the module";
// The most of a channel the parent keeps: far more than a check sends.
constexpr std::size_t kMaxChannelBytes = std::size_t{256} * 1024;
// A secret's bytes: the key of the records' tags.
constexpr std::size_t kSecretBytes = 16;

std::string escapeLine(const std::string& text);
std::string unescapeLine(const std::string& text);

// A secret for one run: 128 random bits as 32 hex digits.
std::string makeSecret();

// The record SEQ with BODY, sealed with secret (as makeSecret gives it), as
// the line the child sends.
std::string sealRecord(const std::string& secret, std::uint64_t seq, const std::string& body);

// What the parent reads from the channel once the child has ended.
struct ChildVerdict {
  bool authentic = false;  // every line a sealed record of this run, in sequence
  bool entered = false;    // a call into the module was made
  bool written = false;    // a whole outcome of this check, consistent with the calls seen
  bool hostError = false;  // the child's own failure before loading the module
  std::string kind;        // PASS, FAIL
  std::string expected;
  std::string seen;
  std::vector<std::pair<std::string, std::string>> facts;
  long calls = 0;     // the calls into the module the parent saw announced
  std::string call;   // no outcome: the call into the module under way, or ""
  std::string fault;  // no outcome: where the process faulted, as recorded, or ""
};

ChildVerdict parseVerdict(const std::string& stream, const std::string& secret,
                          const std::string& checkName);

// ---- The child's side of the channel -----------------------------------------------

// Reads the line that hands the child its channel from standard input.
bool readHandoff(std::string* line);
// Takes the channel's handle (Win32) or descriptor as handed, and the secret
// (hex), which it keeps in its own storage.
void takeChannel(unsigned long long value, const char* secret);
// Seals body as the next record and sends it; false when it could not be sent.
bool sendRecord(const std::string& body);
bool closeChannel();

// Sends where the process faulted: fixed storage only, as the fault's
// handler runs it.
void recordFault(const char* line, std::size_t size);

// ---- What both sides share -------------------------------------------------------------

// Seals body as record seq into out (at most capacity bytes, line end
// included): fixed storage only. Answers the line's length, 0 when it does
// not fit.
std::size_t sealInto(const unsigned char* key, std::uint64_t seq, const char* body,
                     std::size_t size, char* out, std::size_t capacity);
// The key of a secret in hex; false when it is not one.
bool secretKey(const std::string& secret, unsigned char* key);
// The platform's write of a whole line to the channel: a system call, no
// buffering, so that a record is sent before the module can crash the process.
bool writeChannelBytes(const char* data, std::size_t size);
// Keeps the key of the secret (hex) in the child's own storage.
void keepChannelSecret(const char* secret);

}  // namespace kivhost

#endif  // KIVCAM_HOST_VALIDATE_VERDICT_CHANNEL_H
