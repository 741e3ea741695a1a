// Guarded pages on Win32: VirtualAlloc and VirtualProtect, and a vectored
// exception handler that takes an access violation on them.
#include <windows.h>

#include <cstdint>

#include "host/validate/guarded_memory_system.h"

namespace kivhost {

namespace {

LONG CALLBACK onAccessViolation(EXCEPTION_POINTERS* info) {
  const EXCEPTION_RECORD* record = info->ExceptionRecord;
  if (record->ExceptionCode != EXCEPTION_ACCESS_VIOLATION || record->NumberParameters < 2) {
    return EXCEPTION_CONTINUE_SEARCH;
  }
  // The first parameter is the access: 0 read, 1 write, 8 execution.
  const bool write = record->ExceptionInformation[0] == 1;
  const std::uintptr_t address = record->ExceptionInformation[1];
  return takeFault(info->ContextRecord, address, write, record->ExceptionCode)
             ? EXCEPTION_CONTINUE_EXECUTION
             : EXCEPTION_CONTINUE_SEARCH;
}

}  // namespace

void installFaultHandler() {
  static bool installed = false;
  if (installed) return;
  AddVectoredExceptionHandler(1, &onAccessViolation);
  installed = true;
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
