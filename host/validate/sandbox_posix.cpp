// The sandbox natively: bubblewrap around each check's process, tried once
// with the same namespaces before the first check, so that a system where it
// cannot run (no bwrap, user namespaces not allowed to this user) is said in
// the header instead of failing every check.
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "host/program/program_path.h"
#include "host/validate/sandbox.h"

extern char** environ;

namespace kivhost {
namespace {

SandboxMode chosenMode = SandboxMode::kAuto;

// bwrap on the PATH, or "".
std::string findBwrap() {
  const char* path = std::getenv("PATH");
  std::string folders = path != nullptr && path[0] != '\0' ? path : "/usr/bin:/bin";
  std::size_t start = 0;
  while (start <= folders.size()) {
    std::size_t stop = folders.find(':', start);
    if (stop == std::string::npos) stop = folders.size();
    const std::string folder = folders.substr(start, stop - start);
    start = stop + 1;
    if (folder.empty()) continue;
    std::string candidate = folder + "/bwrap";
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return "";
}

bool isFolder(const std::string& path) {
  struct stat info = {};
  return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

std::string absolute(const std::string& path) {
  char resolved[PATH_MAX];
  return realpath(path.c_str(), resolved) != nullptr ? std::string(resolved) : path;
}

std::string bwrapPath;

// What every check's process runs in: everything read-only, a private /tmp,
// no network, processes and the rest of its own, no capabilities; the homes
// and the system's sockets hidden; then the files it needs shown again.
std::vector<std::string> sandboxPrefix(const std::vector<std::string>& shown) {
  std::vector<std::string> command = {bwrapPath,
                                      "--die-with-parent",
                                      "--new-session",
                                      "--unshare-all",
                                      "--cap-drop",
                                      "ALL",
                                      "--ro-bind",
                                      "/",
                                      "/",
                                      "--dev",
                                      "/dev",
                                      "--proc",
                                      "/proc",
                                      "--tmpfs",
                                      "/tmp",
                                      "--tmpfs",
                                      "/dev/shm"};
  // Hidden: every home, and the folders that hold the system's sockets
  // (which a read-only file system does not keep a process from connecting to).
  std::vector<std::string> hidden = {"/home",    "/root", "/run",  "/var/run",
                                     "/var/tmp", "/mnt",  "/media"};
  const char* home = std::getenv("HOME");
  if (home != nullptr && home[0] == '/') hidden.push_back(absolute(home));
  for (const std::string& folder : hidden) {
    // A folder reached through a link (/var/run) is hidden where it leads.
    if (isFolder(folder) && absolute(folder) == folder) {
      command.insert(command.end(), {"--tmpfs", folder});
    }
  }
  for (const std::string& file : shown) command.insert(command.end(), {"--ro-bind", file, file});
  command.insert(command.end(), {"--setenv", "TMPDIR", "/tmp", "--setenv", kSandboxedVariable, "1",
                                 "--chdir", "/tmp", "--"});
  return command;
}

// Runs the sandbox around the program itself, with --version: true when it
// runs, else false with *problem set to what it said.
bool trySandbox(std::string* problem) {
  const std::string program = absolute(programPath());
  std::vector<std::string> command = sandboxPrefix({program});
  command.push_back(program);
  command.push_back("--version");
  std::vector<char*> argv;
  argv.reserve(command.size() + 1);
  for (std::string& arg : command) argv.push_back(arg.data());
  argv.push_back(nullptr);
  int out[2];
  if (pipe2(out, O_CLOEXEC) != 0) {
    *problem = std::strerror(errno);
    return false;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDERR_FILENO);
  pid_t pid = 0;
  const int error = posix_spawn(&pid, bwrapPath.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(out[1]);
  std::string said;
  char buffer[512];
  ssize_t got = 0;
  while ((got = read(out[0], buffer, sizeof buffer)) > 0 && said.size() < 4096) {
    said.append(buffer, static_cast<std::size_t>(got));
  }
  close(out[0]);
  if (error != 0) {
    *problem = std::strerror(error);
    return false;
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return true;
  // bwrap's own line: "bwrap: No permissions to create new namespace ...".
  const std::size_t at = said.find("bwrap: ");
  std::string line = at == std::string::npos ? said : said.substr(at);
  line = line.substr(0, line.find('\n'));
  *problem = line.empty() ? "bwrap ended with status " + std::to_string(WEXITSTATUS(status)) : line;
  return false;
}

}  // namespace

void setSandboxMode(SandboxMode mode) {
  chosenMode = mode;
}

SandboxState sandboxState() {
  static std::once_flag once;
  static SandboxState state;
  std::call_once(once, [] {
    if (chosenMode == SandboxMode::kOff) {
      state.detail = "off (--sandbox=off)";
      return;
    }
    bwrapPath = findBwrap();
    if (bwrapPath.empty()) {
      state.detail = "not available: bwrap (bubblewrap) is not installed";
      return;
    }
    std::string problem;
    if (!trySandbox(&problem)) {
      state.detail = "not available: " + problem +
                     " (unprivileged user namespaces may be turned off: "
                     "sysctl kernel.unprivileged_userns_clone, user.max_user_namespaces)";
      return;
    }
    state.on = true;
    state.detail =
        "on: no network, the file system read-only but a private /tmp, the homes hidden, "
        "processes of its own";
  });
  return state;
}

std::vector<std::string> sandboxCommand(const std::string& program,
                                        const std::vector<std::string>& args) {
  if (!sandboxState().on) return {};
  std::vector<std::string> shown = {absolute(program)};
  for (std::size_t i = 0; i + 1 < args.size(); ++i) {
    if (args[i] == "--module") shown.push_back(absolute(args[i + 1]));
  }
  return sandboxPrefix(shown);
}

}  // namespace kivhost
