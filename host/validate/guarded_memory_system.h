// What guarded memory asks of the system, and what the system's fault
// handler hands back: guarded_memory.cpp keeps the guarded ranges and the
// fault taken; guarded_memory_posix.cpp and guarded_memory_win32.cpp give the
// pages, their protection and the handler.
#ifndef KIVCAM_HOST_VALIDATE_GUARDED_MEMORY_SYSTEM_H
#define KIVCAM_HOST_VALIDATE_GUARDED_MEMORY_SYSTEM_H

#include <cstddef>
#include <cstdint>
#include <string>

#include "host/validate/guarded_memory.h"

namespace kivhost {

std::size_t systemPageSize();
// Whole pages, read-write; nullptr when the system gives none.
unsigned char* mapPages(std::size_t bytes);
void unmapPages(unsigned char* start, std::size_t bytes);
bool protectPages(unsigned char* start, std::size_t bytes, PageAccess access);

// The page's protection as the system reports it: "no access", "read-only",
// "read-write", or another (such as "read-write-execute").
std::string systemProtection(const unsigned char* page);

// Installs the handler that passes a fault to takeFault and, when that
// answers false, on to the process's own handling: first of all, whatever
// was installed before it (called as each guarded record is made), and notes
// the process's fault handling as the guard expects it to stay.
void installFaultHandler();

// After a call into the module: the process's fault handling as
// installFaultHandler left it, else the change noted (noteGuardUndone) and
// the host's handling put back.
void verifyFaultHandlers();

// After a call into the module, given a no-access guarded page: where the
// system cannot say which handler comes first (Win32's vectored chain), a
// read of the page that the host's handler must be the one to see; the
// host's handler then put first again. Nothing natively, where
// verifyFaultHandlers sees the one SIGSEGV disposition.
void verifyHandlerOrder(unsigned char* noAccessPage);

// Keeps what a call into the module changed of the guard, as the call's
// guard fault, unless a fault or change is already kept.
void noteGuardUndone(const std::string& what, const std::string& touched = std::string());

// From the fault's handler, with the system's context of the faulting
// thread: ends the call that faulted at address when the address is guarded
// (code is the signal or exception code); false when the fault is not one of
// guarded memory's.
bool takeFault(void* context, std::uintptr_t address, bool write, unsigned long code);

}  // namespace kivhost

#endif  // KIVCAM_HOST_VALIDATE_GUARDED_MEMORY_SYSTEM_H
