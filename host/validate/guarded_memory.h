// Memory the host hands a module with page protection, so that an access the
// contract forbids faults at the instruction that makes it: records the module
// must only read lie in read-only pages, and a no-access page follows a record
// whose end matters.
//
// A fault on guarded pages while a call into the module is under way ends
// that call as if it had returned (the checking thunk resumes on the host's
// stack; host/module/abi_thunk.h), and is kept with what it touched, named from
// the faulting address ("read reference.z", "wrote service slot 210"). The
// fault is caught by a SIGSEGV handler natively (the page fault's error code
// says read or write) and by a vectored exception handler on Win32 (the
// exception record says the address and the access); any other fault goes on
// to the process's own handling, as before.
//
// The guard relies on what the module could change from inside the process:
// the pages' protection, the bytes it keeps, and the host's fault handler
// coming first (natively the SIGSEGV and SIGBUS dispositions; on Win32 the
// host's vectored handler ahead of any other, and the unhandled-exception
// filter). After every call into the module while guarded pages exist
// (host/module/module_call.h's end hook) the host looks at each again: the
// protection as the system reports it (/proc/self/maps natively, VirtualQuery
// on Win32), the guarded bytes against the host's copy, the dispositions, and
// on Win32 a probe of a no-access page that the host's handler must be the
// one to see. A change is kept as the call's guard fault, naming what was
// changed ("changed the protection of reference.z's page to read-write"),
// and the guard is put back as it was, so that the next call is guarded
// again. What this does not see: a module that undoes the guard, reads, and
// puts everything back within one call, leaves no trace to look at.
//
// Guarded pages are module-wide state for the thread that calls into the
// module, as the calls are.
#ifndef KIVCAM_HOST_VALIDATE_GUARDED_MEMORY_H
#define KIVCAM_HOST_VALIDATE_GUARDED_MEMORY_H

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "kivcam/interface.h"

namespace kivhost {

enum class PageAccess { kNone, kRead, kReadWrite };

// Whole pages from the system, read-write at first; released when destroyed.
// Throws std::runtime_error when the system gives none.
class GuardedPages {
 public:
  // describe names what lies at a byte offset from the first page, for the
  // fault's report ("base.y"); it is asked only outside the fault handler.
  GuardedPages(std::size_t pages, std::function<std::string(std::size_t offset)> describe);
  ~GuardedPages();
  GuardedPages(const GuardedPages&) = delete;
  GuardedPages& operator=(const GuardedPages&) = delete;

  static std::size_t pageSize();
  unsigned char* at(std::size_t offset) const { return start_ + offset; }
  std::size_t size() const { return pages_ * pageSize(); }
  // Sets the protection, and keeps a copy of the bytes of pages that are not
  // writable, which the host compares after every call into the module.
  void setAccess(std::size_t firstPage, std::size_t pages, PageAccess access);
  std::string describe(std::size_t offset) const { return describe_(offset); }
  // The access the host set for a page.
  PageAccess access(std::size_t page) const { return access_[page]; }
  // What the report calls a page ("reference.z's page"); by default the
  // page of what its first byte holds.
  void setPageName(std::size_t page, std::string name);

  // Looks at the protection and the kept bytes: "" when both are as the host
  // set them, else what changed (and *offset the first byte written, or
  // size() when none was), with the protection and the bytes put back.
  std::string verify(std::size_t* offset);

 private:
  std::string pageName(std::size_t page) const;

  unsigned char* start_ = nullptr;
  std::size_t pages_ = 0;
  std::function<std::string(std::size_t offset)> describe_;
  std::vector<PageAccess> access_;
  std::vector<std::string> pageNames_;
  std::vector<unsigned char> kept_;  // the bytes of every page, as the host left them
};

// A fault on guarded pages that ended a call into the module, or a guard
// that a call undid.
struct GuardFault {
  std::string call;  // the call it ended: "CamComputeFrame", "DLLInit"
  bool write = false;
  std::string touched;  // "reference.z", "callback slot 27"
  // The guard undone, and how: "changed the protection of reference.z's page
  // from no access to read-write"; "" for a fault.
  std::string undone;
  // "read reference.z", "wrote base.y"
  std::string access() const { return (write ? "wrote " : "read ") + touched; }
};

// The first guard fault since the last take, cleared; false when none.
bool takeGuardFault(GuardFault* fault);

// The two vectors of CamComputeFrame: base read-only; reference read-only with
// its z starting a no-access page, so that x and y are all of it that can be
// read.
class GuardedFrameVectors {
 public:
  GuardedFrameVectors();
  // Writes both (lifting the protection for the host's own write).
  void set(const kiv::Vec3& base, const kiv::Vec3& reference);
  const kiv::Vec3* base() const { return base_; }
  const kiv::Vec3* reference() const { return reference_; }

 private:
  GuardedPages pages_;
  kiv::Vec3* base_;
  kiv::Vec3* reference_;
};

// A callback record of the 27 slots the contract guarantees, with a no-access
// page right after slot 26, as a host whose record ends there has it.
class GuardedCallbackRecord {
 public:
  static constexpr int kSlots = 27;
  GuardedCallbackRecord();
  kiv::GenericFunction* slots() const { return slots_; }

 private:
  GuardedPages pages_;
  kiv::GenericFunction* slots_;
};

// A service table of kiv::kHostServiceCount slots that the host makes
// read-only once the module has copied it.
class GuardedServiceTable {
 public:
  GuardedServiceTable();
  kiv::GenericFunction* slots() const { return slots_; }
  void setWritable(bool writable);

 private:
  GuardedPages pages_;
  kiv::GenericFunction* slots_;
};

}  // namespace kivhost

#endif  // KIVCAM_HOST_VALIDATE_GUARDED_MEMORY_H
