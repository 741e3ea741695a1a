// Where a check's child crashed: the faulting instruction as module + offset,
// with the symbol or export nearest below it, and the access that faulted
// (read, write or execution) with its address.
//
// The child records the fault as it happens, in one line of fields that the
// parent turns into the report's words: natively from a signal handler
// (SIGSEGV, SIGBUS, SIGILL, SIGFPE; the page fault's error code says read,
// write or execution, dladdr says the module), on Win32 from the unhandled
// exception filter (the exception record says the access, the loader the
// module, the module's export table its exports). The handlers then let the
// fault end the process as it would have: the parent still sees the signal
// or the exception code.
#ifndef KIVCAM_HOST_VALIDATE_FAULT_SITE_H
#define KIVCAM_HOST_VALIDATE_FAULT_SITE_H

#include <cstddef>
#include <string>

namespace kivhost {

// Told the recorded line of a fault (no line end), from the fault handler.
using FaultRecorder = void (*)(const char* line, std::size_t size);

// The child's side, natively: from now on a fault is recorded through record
// before it ends the process. Handlers installed after this one (the guarded
// pages') pass the faults that are not theirs on to it.
void recordFaults(FaultRecorder record);

#if defined(_WIN32)
// The child's side on Win32, from its unhandled exception filter: records the
// exception (an EXCEPTION_POINTERS*) through record.
void recordException(const void* exceptionPointers, FaultRecorder record);
#endif

// The parent's side: the recorded line as the report says it, "write of
// address 0x10 at broken.so+0x13a9 (small::computeFrame+0x29)"; natively the
// symbol comes from the module file's symbol table where the module has one.
// "" for a line that is not a recorded fault.
std::string describeFaultSite(const std::string& recorded);

// Whether the recorded fault came after a request for memory was refused in
// the call under way (errno ENOMEM natively, the last error on Win32), as at
// the memory limit of a check's process: the fault most likely follows from
// it (a null pointer that the module did not look at). The child clears the
// error as each call into the module begins (clearRefusedMemory).
bool faultAfterRefusedMemory(const std::string& recorded);

// Clears what says that memory was refused (errno, the last error), so that a
// fault records only a refusal in the call under way.
void clearRefusedMemory();

}  // namespace kivhost

#endif  // KIVCAM_HOST_VALIDATE_FAULT_SITE_H
