#include "host/validate/child_runner.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <exception>
#include <mutex>
#include <vector>

#include "host/core/module_call.h"
#include "host/core/program_path.h"
#include "host/validate/fault_site.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <thread>

extern char** environ;
#endif

namespace kivhost {
namespace {

// ---- The verdict file ------------------------------------------------------------
// While the check runs: one line, "CALL " and the call into the module under
// way (blank when none), padded to a fixed length so that each mark overwrites
// the last; after it, when the process faults, a line of where it faulted. At the end: PASS or
// FAIL, then "expected TEXT", "seen TEXT" and "fact NAME TEXT" lines, with '\\', '\n' and '\r'
// escaped so that each stays on one line.

constexpr char kCallMark[] = "CALL ";
constexpr std::size_t kCallRecordBytes = 120;
// After the call record, once the process faults: "FAULT " and where
// (host/validate/fault_site.h).
constexpr char kFaultMark[] = "FAULT ";
void recordFault(const char* line, std::size_t size);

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

struct ChildVerdict {
  bool written = false;  // the file held a verdict
  std::string kind;      // PASS, FAIL
  std::string expected;
  std::string seen;
  std::vector<std::pair<std::string, std::string>> facts;
  std::string call;   // no verdict: the call into the module under way, or ""
  std::string fault;  // no verdict: where the process faulted, as recorded, or ""
};

ChildVerdict parseVerdict(const std::string& contents) {
  ChildVerdict verdict;
  std::size_t start = 0;
  int lineNumber = 0;
  while (start < contents.size()) {
    std::size_t end = contents.find('\n', start);
    if (end == std::string::npos) end = contents.size();
    const std::string line = contents.substr(start, end - start);
    start = end + 1;
    if (lineNumber++ == 0) {
      if (line.rfind(kCallMark, 0) == 0) {
        verdict.call = line.substr(sizeof kCallMark - 1);
        while (!verdict.call.empty() && verdict.call.back() == ' ') verdict.call.pop_back();
        const std::size_t fault = contents.find(kFaultMark, start);
        if (fault == start) {
          const std::size_t faultEnd = contents.find('\n', fault);
          verdict.fault = contents.substr(fault + sizeof kFaultMark - 1,
                                          faultEnd == std::string::npos
                                              ? faultEnd
                                              : faultEnd - fault - (sizeof kFaultMark - 1));
        }
        return verdict;
      }
      verdict.kind = line;
      verdict.written = line == "PASS" || line == "FAIL";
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
  return verdict;
}

// ---- The child's output ------------------------------------------------------------

// Splits what the child wrote into the report's lines: the first few kept
// (each cut, a CR before its line end dropped), all counted.
void takeOutput(const std::string& text, bool cut, CheckReport* report) {
  report->outputCut = cut;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    start = end + 1;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    ++report->outputLines;
    if (report->output.size() < kShownOutputLines) {
      if (line.size() > kMaxOutputLineBytes) line.resize(kMaxOutputLineBytes);
      report->output.push_back(line);
    }
  }
}

// Reads at most this much of a child's output.
constexpr std::size_t kMaxOutputRead = std::size_t{64} * 1024;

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
// children started at once by other threads never hold each other's files.
std::mutex startingChild;

// The output file and NUL as the child's standard handles.
struct ChildHandles {
  HANDLE output = INVALID_HANDLE_VALUE;
  HANDLE input = INVALID_HANDLE_VALUE;
  ~ChildHandles() {
    if (output != INVALID_HANDLE_VALUE) CloseHandle(output);
    if (input != INVALID_HANDLE_VALUE) CloseHandle(input);
  }
};

ChildEnd runChild(const std::wstring& program, const std::vector<std::wstring>& args,
                  const std::wstring& outputPath, int timeoutSeconds) {
  ChildEnd end;
  std::wstring commandLine = quoteArgument(program);
  for (const std::wstring& arg : args) commandLine += L" " + quoteArgument(arg);
  ChildHandles handles;
  handles.output = CreateFileW(outputPath.c_str(), GENERIC_WRITE,
                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                               CREATE_ALWAYS, FILE_ATTRIBUTE_TEMPORARY, nullptr);
  handles.input = CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, 0, nullptr);
  if (handles.output == INVALID_HANDLE_VALUE || handles.input == INVALID_HANDLE_VALUE) {
    end.startError =
        "cannot make a file for the check's output: system error " + std::to_string(GetLastError());
    return end;
  }
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = handles.input;
  startup.hStdOutput = handles.output;
  startup.hStdError = handles.output;
  PROCESS_INFORMATION process = {};
  BOOL created = FALSE;
  DWORD createError = 0;
  {
    std::lock_guard<std::mutex> lock(startingChild);
    SetHandleInformation(handles.output, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
    SetHandleInformation(handles.input, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
    created = CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, TRUE, 0,
                             nullptr, nullptr, &startup, &process);
    createError = GetLastError();
    SetHandleInformation(handles.output, HANDLE_FLAG_INHERIT, 0);
    SetHandleInformation(handles.input, HANDLE_FLAG_INHERIT, 0);
  }
  if (!created) {
    end.startError =
        "cannot start " + narrow(program) + ": system error " + std::to_string(createError);
    return end;
  }
  end.started = true;
  CloseHandle(process.hThread);
  const DWORD wait =
      WaitForSingleObject(process.hProcess, static_cast<DWORD>(timeoutSeconds) * 1000u);
  if (wait == WAIT_TIMEOUT) {
    TerminateProcess(process.hProcess, 1);
    WaitForSingleObject(process.hProcess, INFINITE);
    end.timedOut = true;
  }
  DWORD code = 0;
  GetExitCodeProcess(process.hProcess, &code);
  CloseHandle(process.hProcess);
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

// The child's verdict file, written in place: the call marks and the verdict.
HANDLE resultHandle = INVALID_HANDLE_VALUE;

bool openResult(const std::string& path) {
  resultHandle = CreateFileW(widen(path).c_str(), GENERIC_WRITE,
                             FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                             OPEN_EXISTING, 0, nullptr);
  return resultHandle != INVALID_HANDLE_VALUE;
}

bool writeResult(const std::string& text, bool truncate) {
  if (SetFilePointer(resultHandle, 0, nullptr, FILE_BEGIN) == INVALID_SET_FILE_POINTER) {
    return false;
  }
  DWORD written = 0;
  const BOOL ok =
      WriteFile(resultHandle, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
  if (truncate) SetEndOfFile(resultHandle);
  return ok && written == text.size();
}

// The fault record after the call record, from the fault's handler.
void writeFaultRecord(const char* record, std::size_t size) {
  if (resultHandle == INVALID_HANDLE_VALUE) return;
  if (SetFilePointer(resultHandle, static_cast<LONG>(kCallRecordBytes), nullptr, FILE_BEGIN) ==
      INVALID_SET_FILE_POINTER) {
    return;
  }
  DWORD written = 0;
  WriteFile(resultHandle, record, static_cast<DWORD>(size), &written, nullptr);
}

bool closeResult() {
  return CloseHandle(resultHandle) != 0;
}

#else

ChildEnd runChild(const std::string& program, const std::vector<std::string>& args,
                  const std::string& outputPath, int timeoutSeconds) {
  ChildEnd end;
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  // Standard output and error go to the output file, never to the report;
  // standard input is empty. The file is opened close-on-exec, so that children
  // started at once by other threads do not hold it; dup2 in the child clears
  // that flag on its own copies.
  const int output = open(outputPath.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
  if (output < 0) {
    end.startError =
        "cannot open the file for the check's output: " + std::string(std::strerror(errno));
    return end;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, output, STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, output, STDERR_FILENO);
  pid_t pid = 0;
  const int error = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(output);
  if (error != 0) {
    end.startError = "cannot start " + program + ": " + std::strerror(error);
    return end;
  }
  end.started = true;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
  int status = 0;
  for (;;) {
    const pid_t done = waitpid(pid, &status, WNOHANG);
    if (done == pid) break;
    if (done < 0 && errno != EINTR) {
      end.startError = std::string("lost the check's process: ") + std::strerror(errno);
      end.started = false;
      return end;
    }
    if (std::chrono::steady_clock::now() >= deadline) {
      kill(pid, SIGKILL);
      while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
      end.timedOut = true;
      return end;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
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

// A crashing child leaves no core file behind.
void prepareChild() {
  struct rlimit none = {0, 0};
  setrlimit(RLIMIT_CORE, &none);
  recordFaults(&recordFault);
}

int resultFd = -1;

bool openResult(const std::string& path) {
  resultFd = open(path.c_str(), O_WRONLY | O_CLOEXEC);
  return resultFd >= 0;
}

bool writeResult(const std::string& text, bool truncate) {
  if (truncate && ftruncate(resultFd, 0) != 0) return false;
  return pwrite(resultFd, text.data(), text.size(), 0) == static_cast<ssize_t>(text.size());
}

// The fault record after the call record, from the fault's handler.
void writeFaultRecord(const char* record, std::size_t size) {
  if (resultFd >= 0) {
    static_cast<void>(pwrite(resultFd, record, size, static_cast<off_t>(kCallRecordBytes)));
  }
}

bool closeResult() {
  return close(resultFd) == 0;
}

#endif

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

// Marks the call under way in the verdict file; what a write costs is the
// system call alone (no buffering), so that the mark is there when the module
// crashes the process.
void markCall(const char* call) {
  std::string record = kCallMark;
  record += call;
  if (record.size() > kCallRecordBytes - 1) record.resize(kCallRecordBytes - 1);
  record.append(kCallRecordBytes - 1 - record.size(), ' ');
  record += '\n';
  writeResult(record, false);
}

// A fresh, empty temporary file, removed again with this.
struct TempFile {
#if defined(_WIN32)
  std::wstring path;
  bool create() {
    wchar_t folder[MAX_PATH + 1];
    wchar_t file[MAX_PATH + 1];
    const DWORD length = GetTempPathW(MAX_PATH + 1, folder);
    if (length == 0 || length > MAX_PATH) return false;
    if (GetTempFileNameW(folder, L"kiv", 0, file) == 0) return false;
    path = file;
    return true;
  }
  FILE* openForReading() const {
    return _wfopen(path.c_str(), L"rb");
  }
  ~TempFile() {
    if (!path.empty()) DeleteFileW(path.c_str());
  }
#else
  std::string path;
  bool create() {
    const char* folder = std::getenv("TMPDIR");
    std::string pattern = std::string(folder != nullptr && folder[0] != '\0' ? folder : "/tmp") +
                          "/kivcam-check-XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    const int fd = mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0) return false;
    close(fd);
    path = name.data();
    return true;
  }
  FILE* openForReading() const {
    return std::fopen(path.c_str(), "rb");
  }
  ~TempFile() {
    if (!path.empty()) unlink(path.c_str());
  }
#endif
  // At most limit bytes of the file; *cut says whether it held more.
  std::string read(std::size_t limit, bool* cut = nullptr) const {
    std::string contents;
    FILE* in = openForReading();
    if (in == nullptr) return contents;
    char buffer[4096];
    std::size_t got = 0;
    while (contents.size() < limit && (got = std::fread(buffer, 1, sizeof buffer, in)) > 0) {
      contents.append(buffer, got);
    }
    if (cut != nullptr) *cut = contents.size() > limit || std::fgetc(in) != EOF;
    if (contents.size() > limit) contents.resize(limit);
    std::fclose(in);
    return contents;
  }
};

constexpr char kLoadingCall[] = "loading the module";

}  // namespace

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
  TempFile result, output;
  if (!result.create() || !output.create()) {
    report.status = ContractStatus::kHostError;
    report.seen = "no temporary file could be made for the check's result";
    return report;
  }
  const auto started = std::chrono::steady_clock::now();
#if defined(_WIN32)
  const ChildEnd end = runChild(programPathWide(),
                                {L"validate", L"--module", widen(modulePath), L"--run-check",
                                 widen(check.name), L"--result", result.path},
                                output.path, timeoutSeconds);
#else
  const ChildEnd end = runChild(
      programPath(),
      {"validate", "--module", modulePath, "--run-check", check.name, "--result", result.path},
      output.path, timeoutSeconds);
#endif
  report.seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  if (!end.started) {
    report.status = ContractStatus::kHostError;
    report.seen = end.startError;
    return report;
  }
  bool cut = false;
  takeOutput(output.read(kMaxOutputRead, &cut), cut, &report);
  const ChildVerdict verdict = parseVerdict(result.read(kMaxOutputRead));
  const std::string where = verdict.call.empty() ? std::string() : " in " + verdict.call;
  report.inLoader = verdict.call == kLoadingCall;
  if (!verdict.written) report.call = verdict.call;
  if (end.timedOut) {
    report.status = ContractStatus::kTimedOut;
    report.seen =
        "still running" + where + " after " + std::to_string(timeoutSeconds) + " s; stopped";
    return report;
  }
  const std::string site = describeFaultSite(verdict.fault);
  if (end.crashed) {
    report.status = ContractStatus::kCrashed;
    report.seen = "crashed" + where + ": " + end.how + (site.empty() ? "" : " " + site);
    return report;
  }
  if (end.exitCode == kChildUnknownCheck || end.exitCode == kChildNoResultFile) {
    // The host's own side failed, not the module: say so rather than CRASHED.
    report.status = ContractStatus::kHostError;
    report.seen = end.exitCode == kChildUnknownCheck
                      ? "kivcam-host could not run the check: its child does not know it"
                      : "kivcam-host could not run the check: its child could not write its result";
    return report;
  }
  if (!verdict.written || end.exitCode != 0) {
    // The module ended the process itself (exit, abort).
    report.status = ContractStatus::kCrashed;
    report.seen = "the check's process ended" + where + " with status " +
                  std::to_string(end.exitCode) +
                  (verdict.written ? "" : " before giving a result") +
                  (site.empty() ? "" : ", having faulted " + site);
    return report;
  }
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

int runCheckInThisProcess(const std::string& modulePath, const std::string& checkName,
                          const std::string& resultPath) {
  prepareChild();
  const ContractCheck* check = findContractCheck(checkName);
  if (check == nullptr) return kChildUnknownCheck;
  if (!openResult(resultPath)) return kChildNoResultFile;
  setModuleCallObserver(&markCall);
  markCall("");
  CheckOutcome outcome;
  try {
    outcome = check->run(modulePath);
  } catch (const std::exception& e) {
    outcome.passed = false;
    outcome.expected = check->summary;
    outcome.seen = std::string("the check stopped with an exception: ") + e.what();
  }
  setModuleCallObserver(nullptr);
  std::string text = std::string(outcome.passed ? "PASS" : "FAIL") + "\nexpected " +
                     escapeLine(outcome.expected) + "\nseen " + escapeLine(outcome.seen) + "\n";
  for (const auto& fact : outcome.facts) {
    text += "fact " + fact.first + " " + escapeLine(fact.second) + "\n";
  }
  const bool written = writeResult(text, true);
  return closeResult() && written ? 0 : static_cast<int>(kChildNoResultFile);
}

}  // namespace kivhost
