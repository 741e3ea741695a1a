// Starting and containing a check's process: on Win32 a job object and a
// list of the handles it inherits; natively the subreaper of its descendants,
// its limits and the descriptors it holds.
#include "host/validate/child_process.h"

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>

#include "host/text/system_path.h"
#include "host/validate/fault_site.h"
#include "host/validate/verdict_channel.h"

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
#include <thread>

extern char** environ;
#endif

namespace kivhost {

#if defined(_WIN32)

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

std::string systemError(const char* what) {
  return std::string(what) + ": system error " + std::to_string(GetLastError());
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
#endif

#else

std::string errnoText(const std::string& what) {
  return what + ": " + std::strerror(errno);
}

namespace {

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

}  // namespace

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

#endif

}  // namespace kivhost
