// Guarded pages natively: mmap and mprotect, and a SIGSEGV handler that takes
// a fault on them.
#include <signal.h>
#include <sys/mman.h>
#include <ucontext.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "host/validate/guarded_memory_system.h"

namespace kivhost {

namespace {

struct sigaction previousAction;
// SIGBUS as it was when the guard was set.
struct sigaction busWhenGuarded;

void onSegv(int signal, siginfo_t* info, void* context) {
  bool write = false;
#if defined(__x86_64__)
  // Bit 1 of the page fault's error code: the access was a write.
  write = (static_cast<ucontext_t*>(context)->uc_mcontext.gregs[REG_ERR] & 2) != 0;
#endif
  if (takeFault(context, reinterpret_cast<std::uintptr_t>(info->si_addr), write,
                static_cast<unsigned long>(signal))) {
    return;
  }
  // Not a guard fault: the disposition in place before takes the same fault
  // again when the instruction runs again.
  sigaction(SIGSEGV, &previousAction, nullptr);
}

}  // namespace

namespace {

struct sigaction hostAction() {
  struct sigaction action = {};
  action.sa_sigaction = &onSegv;
  action.sa_flags = SA_SIGINFO;
  sigemptyset(&action.sa_mask);
  return action;
}

bool segvIsHosts() {
  struct sigaction now = {};
  sigaction(SIGSEGV, nullptr, &now);
  return (now.sa_flags & SA_SIGINFO) != 0 && now.sa_sigaction == &onSegv;
}

bool sameDisposition(const struct sigaction& a, const struct sigaction& b) {
  return a.sa_flags == b.sa_flags &&
         ((a.sa_flags & SA_SIGINFO) != 0 ? a.sa_sigaction == b.sa_sigaction
                                         : a.sa_handler == b.sa_handler);
}

}  // namespace

// The host's SIGSEGV handler in place, whatever the module put there before
// (its own handler then gets the faults that are not the guard's).
void installFaultHandler() {
  if (!segvIsHosts()) {
    const struct sigaction action = hostAction();
    sigaction(SIGSEGV, &action, &previousAction);
  }
  sigaction(SIGBUS, nullptr, &busWhenGuarded);
}

void verifyFaultHandlers() {
  if (!segvIsHosts()) {
    noteGuardUndone("replaced the host's SIGSEGV handler, on which the guard relies");
    const struct sigaction action = hostAction();
    sigaction(SIGSEGV, &action, nullptr);
  }
  struct sigaction bus = {};
  sigaction(SIGBUS, nullptr, &bus);
  if (!sameDisposition(bus, busWhenGuarded)) {
    noteGuardUndone("installed a SIGBUS handler of its own, past the host's guard");
    sigaction(SIGBUS, &busWhenGuarded, nullptr);
  }
}

void verifyHandlerOrder(unsigned char* /*noAccessPage*/) {}

std::string systemProtection(const unsigned char* page) {
  FILE* maps = std::fopen("/proc/self/maps", "re");
  if (maps == nullptr) return "unknown";
  const auto address = reinterpret_cast<std::uintptr_t>(page);
  std::string found = "unmapped";
  char line[512];
  while (std::fgets(line, sizeof line, maps) != nullptr) {
    unsigned long long start = 0, end = 0;
    char perms[8] = {};
    if (std::sscanf(line, "%llx-%llx %7s", &start, &end, perms) != 3) continue;
    if (address < start || address >= end) continue;
    const bool read = perms[0] == 'r', write = perms[1] == 'w', execute = perms[2] == 'x';
    if (execute) {
      found = write ? "read-write-execute" : read ? "read-execute" : "execute-only";
    } else {
      found = write ? (read ? "read-write" : "write-only") : read ? "read-only" : "no access";
    }
    break;
  }
  std::fclose(maps);
  return found;
}

std::size_t systemPageSize() {
  return static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
}

unsigned char* mapPages(std::size_t bytes) {
  void* mapped = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  return mapped == MAP_FAILED ? nullptr : static_cast<unsigned char*>(mapped);
}

void unmapPages(unsigned char* start, std::size_t bytes) {
  munmap(start, bytes);
}

bool protectPages(unsigned char* start, std::size_t bytes, PageAccess access) {
  const int protection = access == PageAccess::kNone   ? PROT_NONE
                         : access == PageAccess::kRead ? PROT_READ
                                                       : PROT_READ | PROT_WRITE;
  return mprotect(start, bytes, protection) == 0;
}

}  // namespace kivhost
