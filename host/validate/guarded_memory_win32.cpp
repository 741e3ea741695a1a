// Guarded pages on Win32: VirtualAlloc and VirtualProtect, and a vectored
// exception handler that takes an access violation on them.
#include <windows.h>

#include <cstdint>
#include <string>

#include "host/validate/guarded_memory_system.h"

namespace kivhost {

namespace {

// The probe of the handlers' order: the host reads a no-access page of its
// own, and its handler, when it is the first to see the fault, makes the page
// readable and notes it.
volatile std::uintptr_t probePage = 0;
volatile bool probeSeen = false;

LONG CALLBACK onAccessViolation(EXCEPTION_POINTERS* info) {
  const EXCEPTION_RECORD* record = info->ExceptionRecord;
  if (record->ExceptionCode != EXCEPTION_ACCESS_VIOLATION || record->NumberParameters < 2) {
    return EXCEPTION_CONTINUE_SEARCH;
  }
  // The first parameter is the access: 0 read, 1 write, 8 execution.
  const bool write = record->ExceptionInformation[0] == 1;
  const std::uintptr_t address = record->ExceptionInformation[1];
  if (probePage != 0 && address - probePage < systemPageSize()) {
    DWORD old = 0;
    VirtualProtect(reinterpret_cast<void*>(probePage), systemPageSize(), PAGE_READONLY, &old);
    probeSeen = true;
    return EXCEPTION_CONTINUE_EXECUTION;
  }
  return takeFault(info->ContextRecord, address, write, record->ExceptionCode)
             ? EXCEPTION_CONTINUE_EXECUTION
             : EXCEPTION_CONTINUE_SEARCH;
}

void* vectoredHandler = nullptr;
LPTOP_LEVEL_EXCEPTION_FILTER filterWhenGuarded = nullptr;

LPTOP_LEVEL_EXCEPTION_FILTER currentFilter() {
  const LPTOP_LEVEL_EXCEPTION_FILTER now = SetUnhandledExceptionFilter(nullptr);
  SetUnhandledExceptionFilter(now);
  return now;
}

}  // namespace

// The host's handler first in the chain, whatever came before; the filter as
// it is now is the one the guard expects.
void installFaultHandler() {
  if (vectoredHandler != nullptr) RemoveVectoredExceptionHandler(vectoredHandler);
  vectoredHandler = AddVectoredExceptionHandler(1, &onAccessViolation);
  filterWhenGuarded = currentFilter();
}

void verifyFaultHandlers() {
  if (currentFilter() != filterWhenGuarded) {
    noteGuardUndone("installed an unhandled-exception filter of its own, past the host's guard");
    SetUnhandledExceptionFilter(filterWhenGuarded);
  }
}

// Reads a no-access guarded page: the host's handler must be the one that
// sees the fault. A handler the module put ahead of it sees it first (and may
// unprotect the page and go on).
void verifyHandlerOrder(unsigned char* noAccessPage) {
  probeSeen = false;
  probePage = reinterpret_cast<std::uintptr_t>(noAccessPage);
  const unsigned char byte = *static_cast<volatile unsigned char*>(noAccessPage);
  static_cast<void>(byte);
  probePage = 0;
  DWORD old = 0;
  VirtualProtect(noAccessPage, systemPageSize(), PAGE_NOACCESS, &old);
  if (!probeSeen) {
    noteGuardUndone(
        "put an exception handler of its own ahead of the host's, which sees the guard's "
        "faults first");
  }
  installFaultHandler();
}

std::string systemProtection(const unsigned char* page) {
  MEMORY_BASIC_INFORMATION info = {};
  if (VirtualQuery(page, &info, sizeof info) == 0) return "unknown";
  if ((info.Protect & PAGE_GUARD) != 0) return "guard page";
  switch (info.Protect & 0xFFu) {
    case PAGE_NOACCESS:
      return "no access";
    case PAGE_READONLY:
      return "read-only";
    case PAGE_READWRITE:
    case PAGE_WRITECOPY:
      return "read-write";
    case PAGE_EXECUTE:
      return "execute-only";
    case PAGE_EXECUTE_READ:
      return "read-execute";
    default:
      return "read-write-execute";
  }
}

std::size_t systemPageSize() {
  SYSTEM_INFO info;
  GetSystemInfo(&info);
  return info.dwPageSize;
}

unsigned char* mapPages(std::size_t bytes) {
  return static_cast<unsigned char*>(
      VirtualAlloc(nullptr, bytes, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
}

void unmapPages(unsigned char* start, std::size_t /*bytes*/) {
  VirtualFree(start, 0, MEM_RELEASE);
}

bool protectPages(unsigned char* start, std::size_t bytes, PageAccess access) {
  const DWORD protection = access == PageAccess::kNone   ? PAGE_NOACCESS
                           : access == PageAccess::kRead ? PAGE_READONLY
                                                         : PAGE_READWRITE;
  DWORD old = 0;
  return VirtualProtect(start, bytes, protection, &old) != 0;
}

}  // namespace kivhost
