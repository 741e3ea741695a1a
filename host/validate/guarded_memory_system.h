// What guarded memory asks of the system, and what the system's fault
// handler hands back: guarded_memory.cpp keeps the guarded ranges and the
// fault taken; guarded_memory_posix.cpp and guarded_memory_win32.cpp give the
// pages, their protection and the handler.
#ifndef KIVCAM_HOST_VALIDATE_GUARDED_MEMORY_SYSTEM_H
#define KIVCAM_HOST_VALIDATE_GUARDED_MEMORY_SYSTEM_H

#include <cstddef>
#include <cstdint>

#include "host/validate/guarded_memory.h"

namespace kivhost {

std::size_t systemPageSize();
// Whole pages, read-write; nullptr when the system gives none.
unsigned char* mapPages(std::size_t bytes);
void unmapPages(unsigned char* start, std::size_t bytes);
bool protectPages(unsigned char* start, std::size_t bytes, PageAccess access);

// Installs, once, the handler that passes a fault to takeFault and, when that
// answers false, on to the process's own handling.
void installFaultHandler();

// From the fault's handler, with the system's context of the faulting
// thread: ends the call that faulted at address when the address is guarded
// (code is the signal or exception code); false when the fault is not one of
// guarded memory's.
bool takeFault(void* context, std::uintptr_t address, bool write, unsigned long code);

}  // namespace kivhost

#endif  // KIVCAM_HOST_VALIDATE_GUARDED_MEMORY_SYSTEM_H
