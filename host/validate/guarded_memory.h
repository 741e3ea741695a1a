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
// Guarded pages are module-wide state for the thread that calls into the
// module, as the calls are.
#ifndef KIVCAM_HOST_VALIDATE_GUARDED_MEMORY_H
#define KIVCAM_HOST_VALIDATE_GUARDED_MEMORY_H

#include <cstddef>
#include <functional>
#include <string>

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
  void setAccess(std::size_t firstPage, std::size_t pages, PageAccess access);
  std::string describe(std::size_t offset) const { return describe_(offset); }

 private:
  unsigned char* start_ = nullptr;
  std::size_t pages_ = 0;
  std::function<std::string(std::size_t offset)> describe_;
};

// A fault on guarded pages that ended a call into the module.
struct GuardFault {
  std::string call;  // the call it ended: "CamComputeFrame", "DLLInit"
  bool write = false;
  std::string touched;  // "reference.z", "callback slot 27"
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
