// Guarded pages natively: mmap and mprotect, and a SIGSEGV handler that takes
// a fault on them.
#include <signal.h>
#include <sys/mman.h>
#include <ucontext.h>
#include <unistd.h>

#include <cstdint>

#include "host/validate/guarded_memory_system.h"

namespace kivhost {

namespace {

struct sigaction previousAction;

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

void installFaultHandler() {
  static bool installed = false;
  if (installed) return;
  struct sigaction action = {};
  action.sa_sigaction = &onSegv;
  action.sa_flags = SA_SIGINFO;
  sigemptyset(&action.sa_mask);
  sigaction(SIGSEGV, &action, &previousAction);
  installed = true;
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
