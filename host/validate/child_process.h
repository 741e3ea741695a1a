// Starting and containing a check's process: the copy of the program started
// without a shell, its standard handles and the channel the only ones it
// holds, its memory limited, stopped at the timeout, and every process it
// started ended with it (natively by the sandbox's PID namespace, or without
// it as their subreaper; on Win32 by a job).
#ifndef KIVCAM_HOST_VALIDATE_CHILD_PROCESS_H
#define KIVCAM_HOST_VALIDATE_CHILD_PROCESS_H

#include <string>
#include <vector>

#include "host/validate/output_capture.h"

namespace kivhost {

// How the child ended, as far as the verdict goes.
struct ChildEnd {
  bool timedOut = false;
  bool crashed = false;  // a signal or an exception code
  std::string how;       // "killed by signal 11 (Segmentation fault)", ...
  bool exitedNormally = false;
  unsigned long exitCode = 0;
  std::string channel;           // what the child sent on its channel
  bool channelOverflow = false;  // more than kMaxChannelBytes came: not the host's
  // Natively, where in channel the bytes of a process other than the one that
  // wrote the first record begin (a copy of the check's process that the
  // module forked), or npos: only the check's own process gives its verdict.
  std::size_t otherWriterAt = std::string::npos;
};

// Starts a copy of this program with args (UTF-8), hands it a new channel
// and the secret on its standard input, captures its output into output until
// it ends or the timeout passes, and sets *end to how it ended and what its
// channel holds. False, with *problem set, when the child could not be
// started or was lost: kivcam-host's own failure. Its code is in
// child_process_posix.cpp and child_process_win32.cpp.
bool runChild(const std::vector<std::string>& args, const std::string& secret, int timeoutSeconds,
              OutputCapture* output, ChildEnd* end, std::string* problem);

// "WHAT: REASON", the reason being the system's for the last call that failed
// (errno natively, GetLastError on Win32).
std::string systemError(const std::string& what);

// The child's own set-up before it reads its channel.
void prepareChild();

// While it lives, an exception-handler frame of the host's own around the
// check (Win32, 32-bit; nothing elsewhere). An exception that no frame of the
// module handles reaches it before the process's unhandled-exception filter,
// which the module may have replaced; it ends the process with the
// exception's code, as the host's filter does.
class HostHandlerFrame {
 public:
  HostHandlerFrame();
  ~HostHandlerFrame();
  HostHandlerFrame(const HostHandlerFrame&) = delete;
  HostHandlerFrame& operator=(const HostHandlerFrame&) = delete;

 private:
  void* record_[2] = {};  // the system's frame record: the next frame, the handler
};

}  // namespace kivhost

#endif  // KIVCAM_HOST_VALIDATE_CHILD_PROCESS_H
