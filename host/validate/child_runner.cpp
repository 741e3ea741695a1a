#include "host/validate/child_runner.h"

#include <chrono>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <mutex>
#include <new>
#include <random>
#include <set>
#include <vector>

#include "host/core/module_call.h"
#include "host/core/program_path.h"
#include "host/validate/fault_site.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <thread>

extern char** environ;
#endif

#if defined(__SANITIZE_ADDRESS__)
#define KIVCAM_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KIVCAM_ADDRESS_SANITIZER 1
#endif
#endif

namespace kivhost {
namespace {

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
void recordFault(const char* line, std::size_t size);
// The most of a channel the parent reads: far more than a verdict takes.
constexpr std::size_t kMaxChannelBytes = std::size_t{256} * 1024;

std::string escapeLine(const std::string& text) {
  std::string out;
  for (const char c : text) {
    if (c == '\\') {
      out += "\\\\";
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else {
      out += c;
    }
  }
  return out;
}

std::string unescapeLine(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\\' && i + 1 < text.size()) {
      const char next = text[++i];
      out += next == 'n' ? '\n' : next == 'r' ? '\r' : next;
    } else {
      out += text[i];
    }
  }
  return out;
}

// FNV-1a over the secret and the text: not a cryptographic MAC (whoever can
// read the secret can forge it; the header says why that is out of reach),
// but no write that does not know the secret yields a matching sum.
std::string recordSum(const std::string& secret, const std::string& text) {
  std::uint64_t hash = 14695981039346656037ull;
  for (const std::string* part : {&secret, &text, &secret}) {
    for (const char c : *part) {
      hash ^= static_cast<unsigned char>(c);
      hash *= 1099511628211ull;
    }
  }
  char hex[24];
  std::snprintf(hex, sizeof hex, "%016" PRIx64, hash);
  return hex;
}

// A secret for one run: 128 random bits as hex.
std::string makeSecret() {
  std::random_device random;
  std::string secret;
  for (int i = 0; i < 4; ++i) {
    char hex[16];
    std::snprintf(hex, sizeof hex, "%08x", static_cast<unsigned>(random()));
    secret += hex;
  }
  return secret;
}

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
                          const std::string& checkName) {
  ChildVerdict verdict;
  const std::string mark = kRecordMark + secret + " ";
  if (contents.rfind(mark, 0) != 0) return verdict;
  verdict.authentic = true;
  std::size_t end = contents.find('\n');
  if (end == std::string::npos) end = contents.size();
  const std::string first = contents.substr(mark.size(), end - mark.size());
  if (first.rfind("CALL ", 0) == 0) {
    char* rest = nullptr;
    verdict.calls = std::strtol(first.c_str() + 5, &rest, 10);
    verdict.entered = verdict.calls > 0;
    verdict.call = rest != nullptr && *rest == ' ' ? std::string(rest + 1) : std::string();
    while (!verdict.call.empty() && verdict.call.back() == ' ') verdict.call.pop_back();
    const std::size_t fault = end + 1;
    if (contents.compare(fault, sizeof kFaultMark - 1, kFaultMark) == 0) {
      const std::size_t faultEnd = contents.find('\n', fault);
      const std::size_t from = fault + sizeof kFaultMark - 1;
      verdict.fault = contents.substr(
          from, faultEnd == std::string::npos ? std::string::npos : faultEnd - from);
    }
    return verdict;
  }
  if (first.rfind("ERROR ", 0) == 0) {
    verdict.hostError = true;
    verdict.seen = unescapeLine(first.substr(6));
    return verdict;
  }
  // The final record: its checksum first, then its lines.
  const std::size_t sumAt = contents.rfind("\nsum ");
  if (first != "CHECK " + checkName || sumAt == std::string::npos) return verdict;
  std::string sum = contents.substr(sumAt + 5);
  while (!sum.empty() && (sum.back() == '\n' || sum.back() == ' ')) sum.pop_back();
  if (sum != recordSum(secret, contents.substr(0, sumAt + 1))) return verdict;
  std::size_t start = end + 1;
  int lineNumber = 0;
  bool counted = false;
  while (start < sumAt + 1) {
    std::size_t stop = contents.find('\n', start);
    if (stop == std::string::npos) stop = contents.size();
    const std::string line = contents.substr(start, stop - start);
    start = stop + 1;
    if (lineNumber++ == 0) {
      verdict.kind = line;
    } else if (line.rfind("calls ", 0) == 0) {
      verdict.calls = std::strtol(line.c_str() + 6, nullptr, 10);
      counted = true;
    } else if (line.rfind("expected ", 0) == 0) {
      verdict.expected = unescapeLine(line.substr(9));
    } else if (line.rfind("seen ", 0) == 0) {
      verdict.seen = unescapeLine(line.substr(5));
    } else if (line.rfind("fact ", 0) == 0) {
      const std::string fact = line.substr(5);
      const std::size_t blank = fact.find(' ');
      if (blank != std::string::npos) {
        verdict.facts.emplace_back(fact.substr(0, blank), unescapeLine(fact.substr(blank + 1)));
      }
    }
  }
  verdict.entered = verdict.calls > 0;
  verdict.written = counted && (verdict.kind == "PASS" || verdict.kind == "FAIL");
  return verdict;
}

// ---- The child's output ------------------------------------------------------------

// The head and the tail of what the child wrote, its bytes and lines counted.
class OutputCapture {
 public:
  void add(const char* data, std::size_t size) {
    if (size == 0) return;
    total_ += size;
    for (std::size_t i = 0; i < size; ++i) lineEnds_ += data[i] == '\n' ? 1 : 0;
    last_ = data[size - 1];
    const std::size_t toHead = std::min(size, kOutputHeadBytes - head_.size());
    head_.append(data, toHead);
    tail_.append(data + toHead, size - toHead);
    if (tail_.size() > 2 * kOutputTailBytes) tail_.erase(0, tail_.size() - kOutputTailBytes);
  }

  // Splits what was kept into the report's lines: the first few (each cut, a
  // CR before its line end dropped), and when bytes were dropped the last
  // few; all lines counted.
  void report(CheckReport* report) {
    if (tail_.size() > kOutputTailBytes) tail_.erase(0, tail_.size() - kOutputTailBytes);
    const std::size_t kept = head_.size() + tail_.size();
    report->outputLines = lineEnds_ + (total_ > 0 && last_ != '\n' ? 1 : 0);
    report->outputDropped = total_ - kept;
    report->outputCut = report->outputDropped > 0;
    const std::string& first = report->outputCut ? head_ : (head_ += tail_);
    std::vector<std::string> lines = splitLines(first);
    if (lines.size() > kShownOutputLines) lines.resize(kShownOutputLines);
    report->output = lines;
    if (report->outputCut) {
      // The tail starts inside a line: its first, partial line is left out.
      const std::size_t start = tail_.find('\n');
      std::vector<std::string> tail = start == std::string::npos
                                          ? std::vector<std::string>()
                                          : splitLines(tail_.substr(start + 1));
      if (tail.size() > kShownTailLines) tail.erase(tail.begin(), tail.end() - kShownTailLines);
      report->outputTail = tail;
    }
  }

 private:
  static std::vector<std::string> splitLines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
      std::size_t end = text.find('\n', start);
      if (end == std::string::npos) end = text.size();
      std::string line = text.substr(start, end - start);
      start = end + 1;
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (line.size() > kMaxOutputLineBytes) line.resize(kMaxOutputLineBytes);
      lines.push_back(line);
    }
    return lines;
  }

  std::string head_;
  std::string tail_;
  std::size_t total_ = 0;
  std::size_t lineEnds_ = 0;
  char last_ = '\n';
};

// ---- Starting and waiting for the child ----------------------------------------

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

#if defined(_WIN32)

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

std::string systemError(const char* what) {
  return std::string(what) + ": system error " + std::to_string(GetLastError());
}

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

ChildEnd runChild(const std::wstring& program, const std::vector<std::wstring>& args,
                  const std::string& secret, int timeoutSeconds, OutputCapture* output) {
  ChildEnd end;
  std::wstring commandLine = quoteArgument(program);
  for (const std::wstring& arg : args) commandLine += L" " + quoteArgument(arg);

  // The channel: a temporary file, gone when its last handle is closed.
  wchar_t folder[MAX_PATH + 1];
  wchar_t file[MAX_PATH + 1];
  const DWORD length = GetTempPathW(MAX_PATH + 1, folder);
  if (length == 0 || length > MAX_PATH || GetTempFileNameW(folder, L"kiv", 0, file) == 0) {
    end.startError = systemError("no temporary file could be made for the check's result");
    return end;
  }
  OwnedHandle channel(CreateFileW(
      file, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
      nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr));
  if (!channel) {
    end.startError = systemError("no temporary file could be made for the check's result");
    DeleteFileW(file);
    return end;
  }
  // Standard input: a pipe that holds the channel's handle and the secret;
  // standard output and error: a pipe the parent reads as the child runs.
  HANDLE inputRead = nullptr, inputWrite = nullptr, outputRead = nullptr, outputWrite = nullptr;
  if (!CreatePipe(&inputRead, &inputWrite, nullptr, 0)) {
    end.startError = systemError("cannot make a pipe for the check");
    return end;
  }
  OwnedHandle input(inputRead), handoff(inputWrite);
  if (!CreatePipe(&outputRead, &outputWrite, nullptr, 1 << 16)) {
    end.startError = systemError("cannot make a pipe for the check's output");
    return end;
  }
  OwnedHandle outputEnd(outputRead), childOutput(outputWrite);
  const std::string line = "CHANNEL " +
                           std::to_string(reinterpret_cast<std::uintptr_t>(channel.handle)) + " " +
                           secret + "\n";
  DWORD written = 0;
  if (!WriteFile(handoff.handle, line.data(), static_cast<DWORD>(line.size()), &written, nullptr)) {
    end.startError = systemError("cannot hand the check its channel");
    return end;
  }
  handoff.reset();

  // The job: every process of the check, killed when the job is closed; a
  // crash ends a process quietly; each may commit kChildMemoryLimit.
  OwnedHandle job(CreateJobObjectW(nullptr, nullptr));
  if (!job) {
    end.startError = systemError("cannot make a job for the check");
    return end;
  }
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits = {};
  limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE |
                                            JOB_OBJECT_LIMIT_DIE_ON_UNHANDLED_EXCEPTION |
                                            JOB_OBJECT_LIMIT_PROCESS_MEMORY;
  limits.ProcessMemoryLimit = kChildMemoryLimit;
  if (!SetInformationJobObject(job.handle, JobObjectExtendedLimitInformation, &limits,
                               sizeof limits)) {
    end.startError = systemError("cannot set the limits of the check's job");
    return end;
  }

  // The child inherits these three handles and no other: not the parent's own
  // standard handles (which Wine makes inheritable), nor another check's.
  static std::once_flag ownHandles;
  std::call_once(ownHandles, [] {
    for (const DWORD which : {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE}) {
      SetHandleInformation(GetStdHandle(which), HANDLE_FLAG_INHERIT, 0);
    }
  });
  HANDLE inherited[] = {input.handle, childOutput.handle, channel.handle};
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
    end.startError =
        "cannot start " + narrow(program) + ": system error " + std::to_string(createError);
    return end;
  }
  OwnedHandle processHandle(process.hProcess), thread(process.hThread);
  if (!AssignProcessToJobObject(job.handle, process.hProcess)) {
    end.startError = systemError("cannot put the check's process in its job");
    TerminateProcess(process.hProcess, 1);
    return end;
  }
  ResumeThread(process.hThread);
  end.started = true;
  input.reset();
  childOutput.reset();

  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
  for (;;) {
    drainPipe(outputEnd.handle, output);
    if (WaitForSingleObject(process.hProcess, 5) == WAIT_OBJECT_0) break;
    if (std::chrono::steady_clock::now() >= deadline) {
      TerminateProcess(process.hProcess, 1);
      WaitForSingleObject(process.hProcess, INFINITE);
      end.timedOut = true;
      break;
    }
  }
  DWORD code = 0;
  GetExitCodeProcess(process.hProcess, &code);
  // Whatever the check started ends with it; then the pipe's last bytes.
  TerminateJobObject(job.handle, 1);
  job.reset();
  for (int i = 0; i < 200 && drainPipe(outputEnd.handle, output); ++i) Sleep(1);

  std::string contents;
  char buffer[4096];
  DWORD got = 0;
  if (SetFilePointer(channel.handle, 0, nullptr, FILE_BEGIN) != INVALID_SET_FILE_POINTER) {
    while (contents.size() < kMaxChannelBytes &&
           ReadFile(channel.handle, buffer, sizeof buffer, &got, nullptr) && got > 0) {
      contents.append(buffer, got);
    }
  }
  end.channel = contents;
  if (end.timedOut) return end;
  // Exit codes of the NTSTATUS error class are exceptions that ended it.
  if ((code & 0xF0000000u) == 0xC0000000u) {
    char hex[16];
    std::snprintf(hex, sizeof hex, "0x%08lX", static_cast<unsigned long>(code));
    end.crashed = true;
    end.how = std::string("exception ") + hex + " (" + exceptionName(code) + ")";
    return end;
  }
  end.exitedNormally = true;
  end.exitCode = code;
  return end;
}

// The child's crash ends it with the exception's code, quietly: no error box
// and no debugger, so that the parent sees the code at once.
LONG WINAPI endWithExceptionCode(EXCEPTION_POINTERS* info) {
  recordException(info, &recordFault);
  TerminateProcess(GetCurrentProcess(), info->ExceptionRecord->ExceptionCode);
  return EXCEPTION_EXECUTE_HANDLER;
}

void prepareChild() {
  SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
  SetUnhandledExceptionFilter(&endWithExceptionCode);
}

#if defined(__i386__)
// An exception-handler frame of the host's own around the check. An exception
// that no frame of the module handles reaches it before the process's
// unhandled-exception filter, which the module may have replaced with one that
// hands the crash to the system's debugger (under Wine: lines on the parent's
// standard error, which the child's standard handles do not cover). Here it
// ends the process with the exception's code, as the filter does.
struct HandlerRecord {
  HandlerRecord* next;
  void* handler;
};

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

// The channel, as the child reads it from standard input.
HANDLE channelHandle = INVALID_HANDLE_VALUE;

bool readHandoff(std::string* line) {
  const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
  char c = 0;
  DWORD got = 0;
  while (line->size() < 200 && ReadFile(input, &c, 1, &got, nullptr) && got == 1 && c != '\n') {
    *line += c;
  }
  return c == '\n';
}

void takeChannel(unsigned long long value) {
  channelHandle = reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(value));
}

bool writeChannel(const std::string& text, bool truncate) {
  if (SetFilePointer(channelHandle, 0, nullptr, FILE_BEGIN) == INVALID_SET_FILE_POINTER) {
    return false;
  }
  DWORD written = 0;
  const BOOL ok =
      WriteFile(channelHandle, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
  if (truncate && !SetEndOfFile(channelHandle)) return false;
  return ok && written == text.size();
}

// The fault record after the call record, from the fault's handler.
void writeFaultRecord(const char* record, std::size_t size) {
  if (channelHandle == INVALID_HANDLE_VALUE) return;
  if (SetFilePointer(channelHandle, static_cast<LONG>(kCallRecordBytes), nullptr, FILE_BEGIN) ==
      INVALID_SET_FILE_POINTER) {
    return;
  }
  DWORD written = 0;
  WriteFile(channelHandle, record, static_cast<DWORD>(size), &written, nullptr);
}

bool closeChannel() {
  return CloseHandle(channelHandle) != 0;
}

#else

std::string errnoText(const std::string& what) {
  return what + ": " + std::strerror(errno);
}

// ---- Processes a check left behind ------------------------------------------------
// The parent is the subreaper of its descendants: a process whose parent ends
// becomes its child. Each check's own process is known; any other child is a
// process some check left behind once its own process ended, and is killed.

std::mutex processesMutex;
std::set<pid_t> checkProcesses;  // the checks' own processes, still running

// The children of this process that are no check's own process.
std::vector<pid_t> leftBehind() {
  std::vector<pid_t> found;
  DIR* proc = opendir("/proc");
  if (proc == nullptr) return found;
  const pid_t self = getpid();
  while (const dirent* entry = readdir(proc)) {
    char* end = nullptr;
    const long pid = std::strtol(entry->d_name, &end, 10);
    if (pid <= 0 || *end != '\0') continue;
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%ld/stat", pid);
    FILE* stat = std::fopen(path, "re");
    if (stat == nullptr) continue;
    char text[512];
    const std::size_t got = std::fread(text, 1, sizeof text - 1, stat);
    std::fclose(stat);
    text[got] = '\0';
    // "PID (NAME) STATE PPID ...": the name may hold anything, up to its last ')'.
    const char* close = std::strrchr(text, ')');
    char state = 0;
    long parent = 0;
    if (close == nullptr || std::sscanf(close + 1, " %c %ld", &state, &parent) != 2) continue;
    if (parent == self && checkProcesses.count(static_cast<pid_t>(pid)) == 0) {
      found.push_back(static_cast<pid_t>(pid));
    }
  }
  closedir(proc);
  return found;
}

// Kills and reaps every process left behind, and those they start meanwhile.
void endLeftBehind() {
  std::lock_guard<std::mutex> lock(processesMutex);
  for (int round = 0; round < 1000; ++round) {
    const std::vector<pid_t> found = leftBehind();
    if (found.empty()) return;
    for (const pid_t pid : found) kill(pid, SIGKILL);
    for (const pid_t pid : found) {
      int status = 0;
      while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
    }
  }
}

void becomeSubreaper() {
  static std::once_flag once;
  std::call_once(once, [] { prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0); });
}

// Reads what the pipe holds now into output; false once it is closed.
bool drainPipe(int pipe, OutputCapture* output) {
  char buffer[65536];
  for (;;) {
    const ssize_t got = read(pipe, buffer, sizeof buffer);
    if (got > 0) {
      output->add(buffer, static_cast<std::size_t>(got));
    } else if (got == 0) {
      return false;
    } else {
      return errno == EAGAIN || errno == EINTR;
    }
  }
}

// A descriptor closed with this.
struct OwnedFd {
  int fd = -1;
  OwnedFd() = default;
  explicit OwnedFd(int f) : fd(f) {}
  OwnedFd(const OwnedFd&) = delete;
  OwnedFd& operator=(const OwnedFd&) = delete;
  ~OwnedFd() { reset(); }
  void reset(int f = -1) {
    if (fd >= 0) close(fd);
    fd = f;
  }
};

// The channel's descriptor in the child: a number of its own, above the
// standard ones and those a child inherits otherwise (none).
constexpr int kFirstChannelFd = 20;

ChildEnd runChild(const std::string& program, const std::vector<std::string>& args,
                  const std::string& secret, int timeoutSeconds, OutputCapture* output) {
  ChildEnd end;
  becomeSubreaper();
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);

  // The channel: a temporary file without a name, open in the parent and the
  // child alone. Every descriptor here is close-on-exec, so that children
  // started at once by other threads do not hold it; dup2 in the child clears
  // that flag on its own copies.
  const char* folder = std::getenv("TMPDIR");
  const std::string pattern =
      std::string(folder != nullptr && folder[0] != '\0' ? folder : "/tmp") +
      "/kivcam-check-XXXXXX";
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  OwnedFd channel(mkostemp(name.data(), O_CLOEXEC));
  if (channel.fd < 0) {
    end.startError = errnoText("no temporary file could be made for the check's result in " +
                               pattern.substr(0, pattern.rfind('/')));
    return end;
  }
  unlink(name.data());
  int inputPipe[2], outputPipe[2];
  if (pipe2(inputPipe, O_CLOEXEC) != 0) {
    end.startError = errnoText("cannot make a pipe for the check");
    return end;
  }
  OwnedFd input(inputPipe[0]), handoff(inputPipe[1]);
  if (pipe2(outputPipe, O_CLOEXEC) != 0) {
    end.startError = errnoText("cannot make a pipe for the check's output");
    return end;
  }
  OwnedFd outputEnd(outputPipe[0]), childOutput(outputPipe[1]);
  fcntl(outputEnd.fd, F_SETFL, O_NONBLOCK);
  int target = kFirstChannelFd +
               static_cast<int>(std::strtoul(secret.substr(0, 4).c_str(), nullptr, 16) % 80);
  while (target == channel.fd || target == input.fd || target == childOutput.fd) ++target;
  const std::string line = "CHANNEL " + std::to_string(target) + " " + secret + "\n";
  if (write(handoff.fd, line.data(), line.size()) != static_cast<ssize_t>(line.size())) {
    end.startError = errnoText("cannot hand the check its channel");
    return end;
  }
  handoff.reset();

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, channel.fd, target);
  posix_spawn_file_actions_adddup2(&actions, input.fd, STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, childOutput.fd, STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, childOutput.fd, STDERR_FILENO);
  // Nothing else: not a descriptor validate itself inherited from whoever
  // started it, which the module could write to.
  for (int fd = STDERR_FILENO + 1; fd < target; ++fd)
    posix_spawn_file_actions_addclose(&actions, fd);
  posix_spawn_file_actions_addclosefrom_np(&actions, target + 1);
  pid_t pid = 0;
  int error = 0;
  {
    std::lock_guard<std::mutex> lock(processesMutex);
    error = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    if (error == 0) checkProcesses.insert(pid);
  }
  posix_spawn_file_actions_destroy(&actions);
  input.reset();
  childOutput.reset();
  if (error != 0) {
    end.startError = "cannot start " + program + ": " + std::strerror(error);
    return end;
  }
  end.started = true;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
  int status = 0;
  bool open = true;
  for (;;) {
    const pid_t done = waitpid(pid, &status, WNOHANG);
    if (done == pid) break;
    if (done < 0 && errno != EINTR) {
      end.startError = errnoText("lost the check's process");
      end.started = false;
      break;
    }
    if (std::chrono::steady_clock::now() >= deadline) {
      kill(pid, SIGKILL);
      while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
      end.timedOut = true;
      break;
    }
    if (open) {
      pollfd ready = {outputEnd.fd, POLLIN, 0};
      if (poll(&ready, 1, 5) > 0) open = drainPipe(outputEnd.fd, output);
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
  {
    std::lock_guard<std::mutex> lock(processesMutex);
    checkProcesses.erase(pid);
  }
  // Whatever the check started ends with it; then the pipe's last bytes.
  endLeftBehind();
  if (open) drainPipe(outputEnd.fd, output);
  std::string contents;
  char buffer[4096];
  ssize_t got = 0;
  while (contents.size() < kMaxChannelBytes &&
         (got = pread(channel.fd, buffer, sizeof buffer, static_cast<off_t>(contents.size()))) >
             0) {
    contents.append(buffer, static_cast<std::size_t>(got));
  }
  end.channel = contents;
  if (!end.started || end.timedOut) return end;
  if (WIFSIGNALED(status)) {
    const int signal = WTERMSIG(status);
    end.crashed = true;
    end.how = "killed by signal " + std::to_string(signal) + " (" + strsignal(signal) + ")";
    return end;
  }
  end.exitedNormally = true;
  end.exitCode = static_cast<unsigned long>(WEXITSTATUS(status));
  return end;
}

// A crashing child leaves no core file behind, and may use kChildMemoryLimit
// of address space, a limit it cannot raise again.
void prepareChild() {
  struct rlimit none = {0, 0};
  setrlimit(RLIMIT_CORE, &none);
  if (childMemoryLimited()) {
    struct rlimit memory = {kChildMemoryLimit, kChildMemoryLimit};
    setrlimit(RLIMIT_AS, &memory);
  }
  recordFaults(&recordFault);
}

int channelFd = -1;

bool readHandoff(std::string* line) {
  char c = 0;
  while (line->size() < 200 && read(STDIN_FILENO, &c, 1) == 1 && c != '\n') *line += c;
  return c == '\n';
}

void takeChannel(unsigned long long value) {
  channelFd = value > INT_MAX ? -1 : static_cast<int>(value);
  if (channelFd >= 0) fcntl(channelFd, F_SETFD, FD_CLOEXEC);
}

bool writeChannel(const std::string& text, bool truncate) {
  if (truncate && ftruncate(channelFd, 0) != 0) return false;
  return pwrite(channelFd, text.data(), text.size(), 0) == static_cast<ssize_t>(text.size());
}

// The fault record after the call record, from the fault's handler.
void writeFaultRecord(const char* record, std::size_t size) {
  if (channelFd >= 0) {
    static_cast<void>(pwrite(channelFd, record, size, static_cast<off_t>(kCallRecordBytes)));
  }
}

bool closeChannel() {
  return close(channelFd) == 0;
}

#endif

// ---- The child's side -------------------------------------------------------------

// Records where the process faulted, after the call under way: fixed
// storage only, as the fault's handler runs it.
void recordFault(const char* line, std::size_t size) {
  char record[1100];
  const std::size_t mark = sizeof kFaultMark - 1;
  const std::size_t kept = size < sizeof record - mark - 1 ? size : sizeof record - mark - 1;
  std::memcpy(record, kFaultMark, mark);
  std::memcpy(record + mark, line, kept);
  record[mark + kept] = '\n';
  writeFaultRecord(record, mark + kept + 1);
}

std::string childSecret;
long childCalls = 0;
bool channelLost = false;

// Marks the call under way in the channel; what a write costs is the system
// call alone (no buffering), so that the mark is there when the module
// crashes the process.
void markCall(const char* call) {
  if (call[0] != '\0') ++childCalls;
  std::string record =
      kRecordMark + childSecret + " CALL " + std::to_string(childCalls) + " " + call;
  if (record.size() > kCallRecordBytes - 1) record.resize(kCallRecordBytes - 1);
  record.append(kCallRecordBytes - 1 - record.size(), ' ');
  record += '\n';
  if (!writeChannel(record, false)) channelLost = true;
}

// A failure of the host's own, before the module is loaded.
int hostFailure(unsigned long status, const std::string& text) {
  writeChannel(kRecordMark + childSecret + " ERROR " + escapeLine(text) + "\n", true);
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
#if defined(_WIN32)
  const ChildEnd end =
      runChild(programPathWide(),
               {L"validate", L"--module", widen(modulePath), L"--run-check", widen(check.name)},
               secret, timeoutSeconds, &output);
#else
  const ChildEnd end =
      runChild(programPath(), {"validate", "--module", modulePath, "--run-check", check.name},
               secret, timeoutSeconds, &output);
#endif
  report.seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  const std::string cannotRun = "kivcam-host could not run the check: ";
  if (!end.started) {
    report.status = ContractStatus::kHostError;
    report.seen = cannotRun + end.startError;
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
  if (verdict.hostError) {
    report.status = ContractStatus::kHostError;
    report.seen = cannotRun + verdict.seen;
    return report;
  }
  // A crash is where a module that does not look whether it got its memory
  // ends at the limit: the crash says what the limit is.
  const std::string memory = childMemoryLimited()
                                 ? "; the check's process may use at most " +
                                       std::to_string(kChildMemoryLimit >> 20) + " MiB of memory"
                                 : "";
  if (!verdict.authentic) {
    if (end.channel.empty()) {
      // The child never began the check: the host's own side failed.
      report.status = ContractStatus::kHostError;
      report.seen = cannotRun + "its process ended (" + ending + ") before it began the check";
      return report;
    }
    report.status = ContractStatus::kCrashed;
    report.seen =
        "the check's record of its calls was overwritten, not by the host; the process "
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
  } else if (!where.empty()) {
    report.seen = "the module ended the process with status " + std::to_string(end.exitCode) +
                  where + (site.empty() ? "" : ", having faulted " + site);
  } else {
    report.seen = "the check's process ended with status " + std::to_string(end.exitCode) +
                  (verdict.written ? " after giving its result" : " between calls into the module");
  }
  return report;
}

std::string temporaryFileProblem() {
#if defined(_WIN32)
  wchar_t folder[MAX_PATH + 1];
  wchar_t file[MAX_PATH + 1];
  const DWORD length = GetTempPathW(MAX_PATH + 1, folder);
  if (length == 0 || length > MAX_PATH || GetTempFileNameW(folder, L"kiv", 0, file) == 0) {
    return systemError("no temporary file can be made for the checks' results");
  }
  DeleteFileW(file);
  return "";
#else
  const char* folder = std::getenv("TMPDIR");
  const std::string directory = folder != nullptr && folder[0] != '\0' ? folder : "/tmp";
  std::string pattern = directory + "/kivcam-check-XXXXXX";
  const int fd = mkostemp(pattern.data(), O_CLOEXEC);
  if (fd < 0) {
    return errnoText("no temporary file can be made for the checks' results in " + directory);
  }
  close(fd);
  unlink(pattern.c_str());
  return "";
#endif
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
  takeChannel(handle);
  childSecret = secret;
  const ContractCheck* check = findContractCheck(checkName);
  if (check == nullptr) {
    return hostFailure(kChildUnknownCheck, "its child does not know the check " + checkName);
  }
  markCall("");
  if (channelLost) return static_cast<int>(kChildNoChannel);
  setModuleCallObserver(&markCall);
  CheckOutcome outcome;
#if defined(_WIN32)
  const HostHandlerFrame frame;
#endif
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
  std::string text = kRecordMark + childSecret + " CHECK " + checkName + "\n" +
                     (outcome.passed ? "PASS" : "FAIL") + "\ncalls " + std::to_string(childCalls) +
                     "\nexpected " + escapeLine(outcome.expected) + "\nseen " +
                     escapeLine(outcome.seen) + "\n";
  for (const auto& fact : outcome.facts) {
    text += "fact " + fact.first + " " + escapeLine(fact.second) + "\n";
  }
  text += "sum " + recordSum(childSecret, text) + "\n";
  const bool written = !channelLost && writeChannel(text, true);
  return closeChannel() && written ? 0 : static_cast<int>(kChildChannelLost);
}

}  // namespace kivhost
