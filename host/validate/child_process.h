// Starting and containing a check's process: the copy of the program started
// without a shell, its standard handles and the channel the only ones it
// holds, its memory limited, stopped at the timeout, and every process it
// started ended with it (natively as their subreaper, on Win32 by a job).
#ifndef KIVCAM_HOST_VALIDATE_CHILD_PROCESS_H
#define KIVCAM_HOST_VALIDATE_CHILD_PROCESS_H

#include <string>
#include <vector>

#include "host/validate/output_capture.h"

#if defined(_WIN32)
#include <windows.h>
#endif

namespace kivhost {

// How the child ended, as far as the verdict goes.
struct ChildEnd {
  bool started = false;
  std::string startError;
  bool timedOut = false;
  bool crashed = false;  // a signal or an exception code
  std::string how;       // "killed by signal 11 (Segmentation fault)", ...
  bool exitedNormally = false;
  unsigned long exitCode = 0;
  std::string channel;  // what the child left in its channel
};

// Starts program with args, hands it a new channel and the secret on its
// standard input, captures its output into output until it ends or the
// timeout passes, and answers how it ended and what its channel holds.
#if defined(_WIN32)
ChildEnd runChild(const std::wstring& program, const std::vector<std::wstring>& args,
                  const std::string& secret, int timeoutSeconds, OutputCapture* output);
std::string systemError(const char* what);
#else
ChildEnd runChild(const std::string& program, const std::vector<std::string>& args,
                  const std::string& secret, int timeoutSeconds, OutputCapture* output);
std::string errnoText(const std::string& what);
#endif

// The child's own set-up before it reads its channel.
void prepareChild();

#if defined(_WIN32)
#if defined(__i386__)
// An exception-handler frame of the host's own around the check. An exception
// that no frame of the module handles reaches it before the process's
// unhandled-exception filter, which the module may have replaced with one that
// hands the crash to the system's debugger (under Wine: lines on the parent's
// standard error, which the child's standard handles do not cover). Here it
// ends the process with the exception's code, as the filter does.
EXCEPTION_DISPOSITION __cdecl endOnUnhandled(EXCEPTION_RECORD* record, void*, CONTEXT* context,
                                             void*);

struct HandlerRecord {
  HandlerRecord* next;
  void* handler;
};

class HostHandlerFrame {
 public:
  HostHandlerFrame() {
    record_.handler = reinterpret_cast<void*>(&endOnUnhandled);
    asm volatile("movl %%fs:0, %0" : "=r"(record_.next) : : "memory");
    asm volatile("movl %0, %%fs:0" : : "r"(&record_) : "memory");
  }
  ~HostHandlerFrame() { asm volatile("movl %0, %%fs:0" : : "r"(record_.next) : "memory"); }
  HostHandlerFrame(const HostHandlerFrame&) = delete;
  HostHandlerFrame& operator=(const HostHandlerFrame&) = delete;

 private:
  HandlerRecord record_ = {};
};
#else
struct HostHandlerFrame {};
#endif
#endif

}  // namespace kivhost

#endif  // KIVCAM_HOST_VALIDATE_CHILD_PROCESS_H
