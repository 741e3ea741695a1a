// Starting and containing a check's process natively: in the sandbox when it
// is on (sandbox_posix.cpp), the subreaper of its
// descendants, its limits and the descriptors it holds.
#include <dirent.h>
#include <fcntl.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>
#include <thread>

#include "host/program/program_path.h"
#include "host/validate/child_process.h"
#include "host/validate/child_runner.h"
#include "host/validate/fault_site.h"
#include "host/validate/sandbox.h"
#include "host/validate/verdict_channel.h"

extern char** environ;

namespace kivhost {

std::string systemError(const std::string& what) {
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

bool runChild(const std::vector<std::string>& args, const std::string& secret, int timeoutSeconds,
              OutputCapture* output, ChildEnd* end, std::string* problem) {
  const std::string program = programPath();
  becomeSubreaper();
  std::vector<std::string> command = sandboxCommand(program, args);
  const bool sandboxed = !command.empty();
  const std::string executable = sandboxed ? command.front() : program;
  command.push_back(program);
  command.insert(command.end(), args.begin(), args.end());
  // In the sandbox the process starts in its private /tmp: the module by
  // its whole path.
  for (std::size_t i = 0; sandboxed && i + 1 < command.size(); ++i) {
    char resolved[PATH_MAX];
    if (command[i] == "--module" && realpath(command[i + 1].c_str(), resolved) != nullptr) {
      command[i + 1] = resolved;
    }
  }
  std::vector<char*> argv;
  argv.reserve(command.size() + 1);
  for (std::string& arg : command) argv.push_back(arg.data());
  argv.push_back(nullptr);

  // The channel: a socket pair, one end the parent's, which it reads as the
  // child sends, the other the child's, on which nothing can be received
  // (its receiving side shut down; unlike a pipe, a socket cannot be opened
  // again through /proc/self/fd). Every descriptor here is close-on-exec, so
  // that children started at once by other threads do not hold it; dup2 in
  // the child clears that flag on its own copies.
  int channelPair[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, channelPair) != 0) {
    *problem = systemError("cannot make the channel for the check's result");
    return false;
  }
  OwnedFd channel(channelPair[0]), childChannel(channelPair[1]);
  // Every message then carries its sender's process: a copy of the check's
  // process that the module forked shares its channel and its key, and could
  // give the verdict after the check's own process ended in a callback.
  const int passCredentials = 1;
  if (setsockopt(channel.fd, SOL_SOCKET, SO_PASSCRED, &passCredentials, sizeof passCredentials) !=
      0) {
    *problem = systemError("cannot make the channel for the check's result");
    return false;
  }
  shutdown(channel.fd, SHUT_WR);
  shutdown(childChannel.fd, SHUT_RD);
  fcntl(channel.fd, F_SETFL, O_NONBLOCK);
  int inputPipe[2], outputPipe[2];
  if (pipe2(inputPipe, O_CLOEXEC) != 0) {
    *problem = systemError("cannot make a pipe for the check");
    return false;
  }
  OwnedFd input(inputPipe[0]), handoff(inputPipe[1]);
  if (pipe2(outputPipe, O_CLOEXEC) != 0) {
    *problem = systemError("cannot make a pipe for the check's output");
    return false;
  }
  OwnedFd outputEnd(outputPipe[0]), childOutput(outputPipe[1]);
  fcntl(outputEnd.fd, F_SETFL, O_NONBLOCK);
  int target = kFirstChannelFd +
               static_cast<int>(std::strtoul(secret.substr(0, 4).c_str(), nullptr, 16) % 80);
  while (target == childChannel.fd || target == input.fd || target == childOutput.fd) ++target;
  const std::string line = "CHANNEL " + std::to_string(target) + " " + secret + "\n";
  if (write(handoff.fd, line.data(), line.size()) != static_cast<ssize_t>(line.size())) {
    *problem = systemError("cannot hand the check its channel");
    return false;
  }
  handoff.reset();

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, childChannel.fd, target);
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
    error = posix_spawn(&pid, executable.c_str(), &actions, nullptr, argv.data(), environ);
    if (error == 0) checkProcesses.insert(pid);
  }
  posix_spawn_file_actions_destroy(&actions);
  input.reset();
  childOutput.reset();
  childChannel.reset();
  if (error != 0) {
    *problem = "cannot start " + executable + ": " + std::strerror(error);
    return false;
  }
  std::string& contents = end->channel;
  // The process that sent the first record: the check's own, which sends it
  // before it loads the module. A stream socket never joins the bytes of two
  // senders in one read.
  pid_t writer = 0;
  const auto readChannel = [&] {
    char buffer[4096];
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(ucred))];
    for (;;) {
      iovec data = {buffer, sizeof buffer};
      msghdr message = {};
      message.msg_iov = &data;
      message.msg_iovlen = 1;
      message.msg_control = control;
      message.msg_controllen = sizeof control;
      const ssize_t got = recvmsg(channel.fd, &message, 0);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) return;
      pid_t sender = 0;
      for (cmsghdr* part = CMSG_FIRSTHDR(&message); part != nullptr;
           part = CMSG_NXTHDR(&message, part)) {
        if (part->cmsg_level == SOL_SOCKET && part->cmsg_type == SCM_CREDENTIALS) {
          ucred credentials = {};
          std::memcpy(&credentials, CMSG_DATA(part), sizeof credentials);
          sender = credentials.pid;
        }
      }
      if (writer == 0) writer = sender;
      if ((sender != writer || sender == 0) && end->otherWriterAt == std::string::npos) {
        end->otherWriterAt = contents.size();
      }
      // Read on past the most that is kept, so that the child never waits.
      const std::size_t keep =
          std::min(static_cast<std::size_t>(got), kMaxChannelBytes - contents.size());
      contents.append(buffer, keep);
      if (keep < static_cast<std::size_t>(got)) end->channelOverflow = true;
    }
  };
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
  int status = 0;
  bool open = true;
  bool lost = false;
  for (;;) {
    const pid_t done = waitpid(pid, &status, WNOHANG);
    if (done == pid) break;
    if (done < 0 && errno != EINTR) {
      *problem = systemError("lost the check's process");
      lost = true;
      break;
    }
    if (std::chrono::steady_clock::now() >= deadline) {
      kill(pid, SIGKILL);
      while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
      end->timedOut = true;
      break;
    }
    pollfd ready[2] = {{channel.fd, POLLIN, 0}, {outputEnd.fd, POLLIN, 0}};
    if (poll(ready, open ? 2 : 1, 5) > 0) {
      if (ready[0].revents != 0) readChannel();
      if (open && ready[1].revents != 0) open = drainPipe(outputEnd.fd, output);
    }
  }
  {
    std::lock_guard<std::mutex> lock(processesMutex);
    checkProcesses.erase(pid);
  }
  // Whatever the check started ends with it; then the last bytes of both.
  endLeftBehind();
  if (open) drainPipe(outputEnd.fd, output);
  readChannel();
  if (lost) return false;
  if (end->timedOut) return true;
  if (WIFSIGNALED(status)) {
    const int signal = WTERMSIG(status);
    end->crashed = true;
    end->how = "killed by signal " + std::to_string(signal) + " (" + strsignal(signal) + ")";
    return true;
  }
  end->exitedNormally = true;
  end->exitCode = static_cast<unsigned long>(WEXITSTATUS(status));
  // In the sandbox the check's process is the sandbox's child, whose end the
  // sandbox passes on as a status: a signal N as 128 + N.
  if (sandboxed && end->exitCode > 128 && end->exitCode < 128 + 65) {
    const int signal = static_cast<int>(end->exitCode - 128);
    end->exitedNormally = false;
    end->crashed = true;
    end->how = "killed by signal " + std::to_string(signal) + " (" + strsignal(signal) + ")";
  }
  return true;
}

namespace {

// In the sandbox: no Unix socket can be made. A read-only file system does
// not keep a process from connecting to the sockets it can see (a system's
// bus, a container engine's), and the network namespace covers only the
// abstract ones; socketpair, which connects to nothing, stays allowed.
// io_uring, which could connect behind the filter's back, is refused too.
void refuseUnixSockets() {
#if defined(__x86_64__)
  sock_filter program[] = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, AUDIT_ARCH_X86_64, 1, 0),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_KILL_PROCESS),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
      // The x32 system calls, which would pass the numbers below.
      BPF_JUMP(BPF_JMP | BPF_JGE | BPF_K, 0x40000000u, 5, 0),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_io_uring_setup, 4, 0),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_socket, 0, 2),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, args[0])),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, AF_UNIX, 1, 0),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EACCES),
  };
  sock_fprog filter = {static_cast<unsigned short>(sizeof program / sizeof program[0]), program};
  prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0);
  prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &filter);
#endif
}

}  // namespace

// A crashing child leaves no core file behind, and may use kChildMemoryLimit
// of address space, a limit it cannot raise again.
void prepareChild() {
  struct rlimit none = {0, 0};
  setrlimit(RLIMIT_CORE, &none);
  if (const char* sandboxed = std::getenv(kSandboxedVariable); sandboxed != nullptr) {
    unsetenv(kSandboxedVariable);
    refuseUnixSockets();
  }
  if (childMemoryLimited()) {
    struct rlimit memory = {kChildMemoryLimit, kChildMemoryLimit};
    setrlimit(RLIMIT_AS, &memory);
  }
  recordFaults(&recordFault);
}

// Natively a fault ends the process through fault_site's signal handlers: the
// frame links nothing.
HostHandlerFrame::HostHandlerFrame() {
  static_cast<void>(record_);
}
HostHandlerFrame::~HostHandlerFrame() {}

bool canMakeTemporaryFile(std::string* problem) {
  const char* folder = std::getenv("TMPDIR");
  const std::string directory = folder != nullptr && folder[0] != '\0' ? folder : "/tmp";
  std::string pattern = directory + "/kivcam-check-XXXXXX";
  const int fd = mkostemp(pattern.data(), O_CLOEXEC);
  if (fd < 0) {
    *problem = systemError("no temporary file can be made for the checks' results in " + directory);
    return false;
  }
  close(fd);
  unlink(pattern.c_str());
  return true;
}

}  // namespace kivhost
