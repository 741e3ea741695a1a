// The sandbox a check's process runs in, for modules one does not trust:
// natively, bubblewrap (bwrap) puts each check's process in namespaces of its
// own: no network (a network namespace with only its own loopback), its own
// processes (a PID namespace, so that every process the check starts ends
// with it, however it forks), the whole file system read-only, a private
// empty /tmp (the only place it can write), the user's home and every other
// home hidden but for the module and the program themselves, and no
// capabilities. validate says in its header whether the sandbox is on.
//
// Modes: kAuto (the default) uses the sandbox when it can be set up here and
// says so when it cannot; kOff never uses it; kRequire refuses to run the
// checks without it. The Win32 build has no sandbox of its own (a Win32
// program cannot put namespaces around its children); under Wine, run the
// whole of validate inside one (docs/validate.md).
#ifndef KIVCAM_HOST_VALIDATE_SANDBOX_H
#define KIVCAM_HOST_VALIDATE_SANDBOX_H

#include <string>
#include <vector>

namespace kivhost {

enum class SandboxMode { kAuto, kOff, kRequire };

// Set in a check's process that runs in the sandbox, which then refuses
// itself Unix sockets (a seccomp filter) before it loads the module.
inline constexpr char kSandboxedVariable[] = "KIVCAM_SANDBOXED";

// Chosen once, before any check runs.
void setSandboxMode(SandboxMode mode);

struct SandboxState {
  bool on = false;
  // Why it is off when it is (no bwrap, user namespaces not allowed, the
  // Win32 build, --sandbox=off), or what it holds back when on.
  std::string detail;
};

// Whether checks run in the sandbox; the first call tries it once.
SandboxState sandboxState();

// The command that starts a check's process in the sandbox, to which the
// program and args are appended; empty when checks run without one. args
// hold the module's path after "--module".
std::vector<std::string> sandboxCommand(const std::string& program,
                                        const std::vector<std::string>& args);

}  // namespace kivhost

#endif  // KIVCAM_HOST_VALIDATE_SANDBOX_H
