// Starting and containing a check's process on Win32: a job object that
// holds every process of the check, and a list of the handles it inherits.
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>

#include "host/program/program_path.h"
#include "host/text/system_path.h"
#include "host/validate/child_process.h"
#include "host/validate/child_runner.h"
#include "host/validate/fault_site.h"
#include "host/validate/verdict_channel.h"

namespace kivhost {

namespace {

// One argument as the C runtime's command-line parser reads it back: quoted
// when it holds blanks or quotes, with backslashes doubled only before a quote.
std::wstring quoteArgument(const std::wstring& arg) {
  if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) return arg;
  std::wstring out = L"\"";
  for (std::size_t i = 0;; ++i) {
    std::size_t backslashes = 0;
    while (i < arg.size() && arg[i] == L'\\') {
      ++backslashes;
      ++i;
    }
    if (i == arg.size()) {
      out.append(backslashes * 2, L'\\');
      break;
    }
    if (arg[i] == L'"') {
      out.append(backslashes * 2 + 1, L'\\');
    } else {
      out.append(backslashes, L'\\');
    }
    out += arg[i];
  }
  return out + L"\"";
}

std::string exceptionName(DWORD code) {
  switch (code) {
    case EXCEPTION_ACCESS_VIOLATION:
      return "access violation";
    case EXCEPTION_STACK_OVERFLOW:
      return "stack overflow";
    case EXCEPTION_ILLEGAL_INSTRUCTION:
      return "illegal instruction";
    case EXCEPTION_INT_DIVIDE_BY_ZERO:
      return "integer division by zero";
    case EXCEPTION_PRIV_INSTRUCTION:
      return "privileged instruction";
    default:
      return "exception";
  }
}

// Handles are made inheritable only while one child is being started, so that
// children started at once by other threads never hold each other's handles.
std::mutex startingChild;

// A handle closed with this.
struct OwnedHandle {
  HANDLE handle = nullptr;
  OwnedHandle() = default;
  explicit OwnedHandle(HANDLE h) : handle(h == INVALID_HANDLE_VALUE ? nullptr : h) {}
  OwnedHandle(const OwnedHandle&) = delete;
  OwnedHandle& operator=(const OwnedHandle&) = delete;
  ~OwnedHandle() { reset(); }
  void reset(HANDLE h = nullptr) {
    if (handle != nullptr) CloseHandle(handle);
    handle = h == INVALID_HANDLE_VALUE ? nullptr : h;
  }
  explicit operator bool() const { return handle != nullptr; }
};

}  // namespace

std::string systemError(const std::string& what) {
  return what + ": system error " + std::to_string(GetLastError());
}

namespace {

// Reads what the pipe holds now into output; false once it is closed.
bool drainPipe(HANDLE pipe, OutputCapture* output) {
  for (;;) {
    DWORD available = 0;
    if (!PeekNamedPipe(pipe, nullptr, 0, nullptr, &available, nullptr)) return false;
    if (available == 0) return true;
    char buffer[65536];
    DWORD got = 0;
    if (!ReadFile(pipe, buffer, std::min<DWORD>(available, sizeof buffer), &got, nullptr)) {
      return false;
    }
    output->add(buffer, got);
  }
}

}  // namespace

bool runChild(const std::vector<std::string>& args, const std::string& secret, int timeoutSeconds,
              OutputCapture* output, ChildEnd* end, std::string* problem) {
  const std::wstring program = programPathWide();
  std::wstring commandLine = quoteArgument(program);
  for (const std::string& arg : args) commandLine += L" " + quoteArgument(widen(arg));

  // The channel: a pipe whose read end only the parent holds, read as the
  // child writes; the child gets the write end alone.
  HANDLE channelRead = nullptr, channelWrite = nullptr;
  if (!CreatePipe(&channelRead, &channelWrite, nullptr, 1 << 16)) {
    *problem = systemError("cannot make the channel for the check's result");
    return false;
  }
  OwnedHandle channel(channelRead), childChannel(channelWrite);
  // Standard input: a pipe that holds the channel's handle and the secret;
  // standard output and error: a pipe the parent reads as the child runs.
  HANDLE inputRead = nullptr, inputWrite = nullptr, outputRead = nullptr, outputWrite = nullptr;
  if (!CreatePipe(&inputRead, &inputWrite, nullptr, 0)) {
    *problem = systemError("cannot make a pipe for the check");
    return false;
  }
  OwnedHandle input(inputRead), handoff(inputWrite);
  if (!CreatePipe(&outputRead, &outputWrite, nullptr, 1 << 16)) {
    *problem = systemError("cannot make a pipe for the check's output");
    return false;
  }
  OwnedHandle outputEnd(outputRead), childOutput(outputWrite);
  const std::string line = "CHANNEL " +
                           std::to_string(reinterpret_cast<std::uintptr_t>(childChannel.handle)) +
                           " " + secret + "\n";
  DWORD written = 0;
  if (!WriteFile(handoff.handle, line.data(), static_cast<DWORD>(line.size()), &written, nullptr)) {
    *problem = systemError("cannot hand the check its channel");
    return false;
  }
  handoff.reset();

  // The job: every process of the check, killed when the job is closed; a
  // crash ends a process quietly; each may commit kChildMemoryLimit.
  OwnedHandle job(CreateJobObjectW(nullptr, nullptr));
  if (!job) {
    *problem = systemError("cannot make a job for the check");
    return false;
  }
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits = {};
  limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE |
                                            JOB_OBJECT_LIMIT_DIE_ON_UNHANDLED_EXCEPTION |
                                            JOB_OBJECT_LIMIT_PROCESS_MEMORY;
  limits.ProcessMemoryLimit = kChildMemoryLimit;
  if (!SetInformationJobObject(job.handle, JobObjectExtendedLimitInformation, &limits,
                               sizeof limits)) {
    *problem = systemError("cannot set the limits of the check's job");
    return false;
  }

  // The child inherits these three handles and no other: not the parent's own
  // standard handles (which Wine makes inheritable), nor another check's.
  static std::once_flag ownHandles;
  std::call_once(ownHandles, [] {
    for (const DWORD which : {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE}) {
      SetHandleInformation(GetStdHandle(which), HANDLE_FLAG_INHERIT, 0);
    }
  });
  HANDLE inherited[] = {input.handle, childOutput.handle, childChannel.handle};
  SIZE_T listSize = 0;
  InitializeProcThreadAttributeList(nullptr, 1, 0, &listSize);
  std::vector<char> listMemory(listSize);
  auto* list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(listMemory.data());
  const bool listed = InitializeProcThreadAttributeList(list, 1, 0, &listSize) != 0;
  const bool limited =
      listed && UpdateProcThreadAttribute(list, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherited,
                                          sizeof inherited, nullptr, nullptr) != 0;
  STARTUPINFOEXW startup = {};
  startup.StartupInfo.cb = sizeof startup;
  startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  startup.StartupInfo.hStdInput = input.handle;
  startup.StartupInfo.hStdOutput = childOutput.handle;
  startup.StartupInfo.hStdError = childOutput.handle;
  if (limited) startup.lpAttributeList = list;
  PROCESS_INFORMATION process = {};
  BOOL created = FALSE;
  DWORD createError = 0;
  {
    std::lock_guard<std::mutex> lock(startingChild);
    for (const HANDLE h : inherited)
      SetHandleInformation(h, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
    created = CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, TRUE,
                             CREATE_SUSPENDED | (limited ? EXTENDED_STARTUPINFO_PRESENT : 0),
                             nullptr, nullptr, &startup.StartupInfo, &process);
    createError = GetLastError();
    for (const HANDLE h : inherited) SetHandleInformation(h, HANDLE_FLAG_INHERIT, 0);
  }
  if (listed) DeleteProcThreadAttributeList(list);
  if (!created) {
    *problem = "cannot start " + narrow(program) + ": system error " + std::to_string(createError);
    return false;
  }
  OwnedHandle processHandle(process.hProcess), thread(process.hThread);
  if (!AssignProcessToJobObject(job.handle, process.hProcess)) {
    *problem = systemError("cannot put the check's process in its job");
    TerminateProcess(process.hProcess, 1);
    return false;
  }
  ResumeThread(process.hThread);
  input.reset();
  childOutput.reset();
  childChannel.reset();

  std::string& contents = end->channel;
  const auto readChannel = [&] {
    for (;;) {
      DWORD available = 0;
      if (!PeekNamedPipe(channel.handle, nullptr, 0, nullptr, &available, nullptr) ||
          available == 0) {
        return;
      }
      char buffer[4096];
      DWORD got = 0;
      if (!ReadFile(channel.handle, buffer, std::min<DWORD>(available, sizeof buffer), &got,
                    nullptr)) {
        return;
      }
      // Read on past the most that is kept, so that the child never waits.
      const std::size_t keep = std::min<std::size_t>(got, kMaxChannelBytes - contents.size());
      contents.append(buffer, keep);
      if (keep < got) end->channelOverflow = true;
    }
  };
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
  for (;;) {
    drainPipe(outputEnd.handle, output);
    readChannel();
    if (WaitForSingleObject(process.hProcess, 5) == WAIT_OBJECT_0) break;
    if (std::chrono::steady_clock::now() >= deadline) {
      TerminateProcess(process.hProcess, 1);
      WaitForSingleObject(process.hProcess, INFINITE);
      end->timedOut = true;
      break;
    }
  }
  DWORD code = 0;
  GetExitCodeProcess(process.hProcess, &code);
  // Whatever the check started ends with it; then the pipe's last bytes.
  TerminateJobObject(job.handle, 1);
  job.reset();
  for (int i = 0; i < 200 && drainPipe(outputEnd.handle, output); ++i) Sleep(1);

  readChannel();
  if (end->timedOut) return true;
  // Exit codes of the NTSTATUS error class are exceptions that ended it.
  if ((code & 0xF0000000u) == 0xC0000000u) {
    char hex[16];
    std::snprintf(hex, sizeof hex, "0x%08lX", static_cast<unsigned long>(code));
    end->crashed = true;
    end->how = std::string("exception ") + hex + " (" + exceptionName(code) + ")";
    return true;
  }
  end->exitedNormally = true;
  end->exitCode = code;
  return true;
}

namespace {

// The child's crash ends it with the exception's code, quietly: no error box
// and no debugger, so that the parent sees the code at once.
LONG WINAPI endWithExceptionCode(EXCEPTION_POINTERS* info) {
  recordException(info, &recordFault);
  TerminateProcess(GetCurrentProcess(), info->ExceptionRecord->ExceptionCode);
  return EXCEPTION_EXECUTE_HANDLER;
}

}  // namespace

void prepareChild() {
  SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
  SetUnhandledExceptionFilter(&endWithExceptionCode);
}

#if defined(__i386__)
namespace {

// An exception that no frame of the module handles reaches this frame before
// the process's unhandled-exception filter, which the module may have
// replaced with one that hands the crash to the system's debugger (under
// Wine: lines on the parent's standard error, which the child's standard
// handles do not cover). Here it ends the process with the exception's code,
// as the filter does.
EXCEPTION_DISPOSITION __cdecl endOnUnhandled(EXCEPTION_RECORD* record, void*, CONTEXT* context,
                                             void*) {
  // 2 and 4: the frame is being unwound, not asked about an exception.
  if ((record->ExceptionFlags & 6u) == 0) {
    EXCEPTION_POINTERS pointers = {record, context};
    recordException(&pointers, &recordFault);
    TerminateProcess(GetCurrentProcess(), record->ExceptionCode);
  }
  return ExceptionContinueSearch;
}

}  // namespace

// The frame's record, { next, handler }, lives in the object on the caller's
// stack, where the system looks for it, and is linked at the head of the
// thread's list (fs:0) for as long as the object lives.
HostHandlerFrame::HostHandlerFrame() {
  record_[1] = reinterpret_cast<void*>(&endOnUnhandled);
  asm volatile("movl %%fs:0, %0" : "=r"(record_[0]) : : "memory");
  asm volatile("movl %0, %%fs:0" : : "r"(&record_[0]) : "memory");
}

HostHandlerFrame::~HostHandlerFrame() {
  asm volatile("movl %0, %%fs:0" : : "r"(record_[0]) : "memory");
}
#else
HostHandlerFrame::HostHandlerFrame() = default;
HostHandlerFrame::~HostHandlerFrame() = default;
#endif

bool canMakeTemporaryFile(std::string* problem) {
  wchar_t folder[MAX_PATH + 1];
  wchar_t file[MAX_PATH + 1];
  const DWORD length = GetTempPathW(MAX_PATH + 1, folder);
  if (length == 0 || length > MAX_PATH || GetTempFileNameW(folder, L"kiv", 0, file) == 0) {
    *problem = systemError("no temporary file can be made for the checks' results");
    return false;
  }
  DeleteFileW(file);
  return true;
}

}  // namespace kivhost
