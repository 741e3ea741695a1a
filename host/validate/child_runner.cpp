#include "host/validate/child_runner.h"

#include <chrono>
#include <cstdio>
#include <exception>
#include <vector>

#include "host/core/program_path.h"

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
#include <climits>
#include <cstdlib>
#include <cstring>
#include <thread>

extern char** environ;
#endif

namespace kivhost {
namespace {

// ---- The verdict file ------------------------------------------------------------
// Line 1: PASS, FAIL or UNLOADABLE; then "expected TEXT" and "seen TEXT", with
// '\\', '\n' and '\r' escaped so that each stays on one line.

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
  std::string kind;      // PASS, FAIL, UNLOADABLE
  std::string expected;
  std::string seen;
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
      verdict.kind = line;
      verdict.written = line == "PASS" || line == "FAIL" || line == "UNLOADABLE";
    } else if (line.rfind("expected ", 0) == 0) {
      verdict.expected = unescapeLine(line.substr(9));
    } else if (line.rfind("seen ", 0) == 0) {
      verdict.seen = unescapeLine(line.substr(5));
    }
  }
  return verdict;
}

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

ChildEnd runChild(const std::wstring& program, const std::vector<std::wstring>& args,
                  int timeoutSeconds) {
  ChildEnd end;
  std::wstring commandLine = quoteArgument(program);
  for (const std::wstring& arg : args) commandLine += L" " + quoteArgument(arg);
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process = {};
  if (!CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr,
                      nullptr, &startup, &process)) {
    end.startError =
        "cannot start " + narrow(program) + ": system error " + std::to_string(GetLastError());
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
    end.how = std::string("ended by exception ") + hex + " (" + exceptionName(code) + ")";
    return end;
  }
  end.exitedNormally = true;
  end.exitCode = code;
  return end;
}

// The child's crash ends it with the exception's code, quietly: no error box
// and no debugger, so that the parent sees the code at once.
LONG WINAPI endWithExceptionCode(EXCEPTION_POINTERS* info) {
  TerminateProcess(GetCurrentProcess(), info->ExceptionRecord->ExceptionCode);
  return EXCEPTION_EXECUTE_HANDLER;
}

void prepareChild() {
  SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
  SetUnhandledExceptionFilter(&endWithExceptionCode);
}

#else

ChildEnd runChild(const std::string& program, const std::vector<std::string>& args,
                  int timeoutSeconds) {
  ChildEnd end;
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  // The child's standard output goes nowhere: the report is the parent's.
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const int error = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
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
}

#endif

// All of an open file (or "" for none), which it closes.
std::string readAllAndClose(FILE* in) {
  std::string contents;
  if (in == nullptr) return contents;
  char buffer[4096];
  std::size_t got = 0;
  while ((got = std::fread(buffer, 1, sizeof buffer, in)) > 0) contents.append(buffer, got);
  std::fclose(in);
  return contents;
}

// A fresh, empty file for the child's verdict.
struct ResultFile {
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
  std::string read() const {
    return readAllAndClose(_wfopen(path.c_str(), L"rb"));
  }
  ~ResultFile() {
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
    const int fd = mkstemp(name.data());
    if (fd < 0) return false;
    close(fd);
    path = name.data();
    return true;
  }
  std::string read() const {
    return readAllAndClose(std::fopen(path.c_str(), "rb"));
  }
  ~ResultFile() {
    if (!path.empty()) unlink(path.c_str());
  }
#endif
};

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
  }
  return "FAIL";
}

IsolatedCheckResult runCheckIsolated(const std::string& modulePath, const ContractCheck& check,
                                     int timeoutSeconds) {
  IsolatedCheckResult result;
  CheckReport& report = result.report;
  report.name = check.name;
  report.summary = check.summary;
  report.status = ContractStatus::kFailed;
  ResultFile file;
  if (!file.create()) {
    report.expected = check.summary;
    report.seen = "no temporary file could be made for the check's result";
    return result;
  }
#if defined(_WIN32)
  const std::wstring self = programPathWide();
  const ChildEnd end = runChild(self,
                                {L"validate", L"--module", widen(modulePath), L"--run-check",
                                 widen(check.name), L"--result", file.path},
                                timeoutSeconds);
#else
  const std::string self = programPath();
  const ChildEnd end = runChild(
      self, {"validate", "--module", modulePath, "--run-check", check.name, "--result", file.path},
      timeoutSeconds);
#endif
  report.expected = check.summary;
  if (!end.started) {
    report.seen = end.startError;
    return result;
  }
  if (end.timedOut) {
    report.status = ContractStatus::kTimedOut;
    report.seen = "still running after " + std::to_string(timeoutSeconds) + " s; stopped";
    return result;
  }
  if (end.crashed) {
    report.status = ContractStatus::kCrashed;
    report.seen = end.how;
    return result;
  }
  const ChildVerdict verdict = parseVerdict(file.read());
  if (end.exitCode == kChildUnknownCheck || end.exitCode == kChildNoResultFile) {
    // The host's own side failed, not the module: say so rather than CRASHED.
    report.status = ContractStatus::kHostError;
    report.seen = end.exitCode == kChildUnknownCheck
                      ? "kivcam-host could not run the check: its child does not know it"
                      : "kivcam-host could not run the check: its child could not write its result";
    return result;
  }
  if (!verdict.written || end.exitCode != 0) {
    report.status = ContractStatus::kCrashed;
    report.seen = "the check's process ended with status " + std::to_string(end.exitCode) +
                  (verdict.written ? "" : " before giving a result");
    return result;
  }
  if (verdict.kind == "UNLOADABLE") {
    result.unloadable = true;
    result.loadError = verdict.seen;
    report.seen = verdict.seen;
    return result;
  }
  if (verdict.kind == "PASS") {
    report.status = ContractStatus::kPassed;
    report.expected.clear();
    return result;
  }
  report.expected = verdict.expected;
  report.seen = verdict.seen;
  return result;
}

int runCheckInThisProcess(const std::string& modulePath, const std::string& checkName,
                          const std::string& resultPath) {
  prepareChild();
  const ContractCheck* check = findContractCheck(checkName);
  if (check == nullptr) return kChildUnknownCheck;
  std::string kind, expected, seen;
  {
    std::string error;
    if (!LoadedModule::open(modulePath, &error)) {
      kind = "UNLOADABLE";
      seen = error;
    }
  }  // unloaded again: the check loads the module afresh
  if (kind.empty()) {
    try {
      const CheckOutcome outcome = check->run(modulePath);
      kind = outcome.passed ? "PASS" : "FAIL";
      expected = outcome.expected;
      seen = outcome.seen;
    } catch (const std::exception& e) {
      kind = "FAIL";
      expected = check->summary;
      seen = std::string("the check stopped with an exception: ") + e.what();
    }
  }
#if defined(_WIN32)
  FILE* out = _wfopen(widen(resultPath).c_str(), L"wb");
#else
  FILE* out = std::fopen(resultPath.c_str(), "wb");
#endif
  if (out == nullptr) return kChildNoResultFile;
  const std::string text =
      kind + "\nexpected " + escapeLine(expected) + "\nseen " + escapeLine(seen) + "\n";
  const bool written = std::fwrite(text.data(), 1, text.size(), out) == text.size();
  return std::fclose(out) == 0 && written ? 0 : 4;
}

}  // namespace kivhost
