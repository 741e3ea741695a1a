/*
 * Puts records that the host shares with a camera module on pages whose protection catches a stray
 * access. Each GuardedPages enters its addresses in a fixed table; takeFault looks a faulting
 * address up there, and verifyGuards, hooked to the end of module calls, compares protection and
 * bytes with what the host left. The first finding of either kind waits in pendingFault or
 * undoneGuard until takeGuardFault turns it into words. The host changes a protected record only
 * through setAccess, which also refreshes the copy that the bytes are compared with.
 */
#include "host/validate/guarded_memory.h"

#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <utility>

#include "host/module/abi_thunk.h"
#include "host/module/module_call.h"
#include "host/module/stand_in_host.h"
#include "host/validate/guarded_memory_system.h"

namespace kivhost {
namespace {

// ---- What the fault handler reads ------------------------------------------------
// Plain fixed storage, written only while no call into the module is under
// way: the handler may read it at any instruction of the module.

struct GuardedRange {
  // The range runs from start up to but not including end. A null owner marks the entry as free,
  // and the lookups skip it.
  std::uintptr_t start = 0;
  std::uintptr_t end = 0;
  const GuardedPages* owner = nullptr;
};
// The limit on GuardedPages alive at once; the constructor throws when no entry is free.
constexpr int kMaxRanges = 16;
GuardedRange ranges[kMaxRanges];

// The first fault not yet taken.
struct PendingFault {
  // Plain values only, since takeFault fills them in while the fault is being handled. The owner
  // and start are kept so that takeGuardFault can work out the offset and describe it later.
  bool pending = false;
  bool write = false;
  std::uintptr_t address = 0;
  const GuardedPages* owner = nullptr;
  std::uintptr_t start = 0;
  const char* call = "";
};
PendingFault pendingFault;

// The first guard a call undid, not yet taken: found after the call, outside
// any handler.
struct UndoneGuard {
  bool pending = false;
  std::string call;
  std::string what;
  std::string touched;
};
UndoneGuard undoneGuard;

// Null means that the address belongs to no guarded record, and takeFault then leaves the fault to
// others.
const GuardedRange* rangeAt(std::uintptr_t address) {
  for (const GuardedRange& range : ranges) {
    if (range.owner != nullptr && address >= range.start && address < range.end) return &range;
  }
  return nullptr;
}

bool anyGuarded() {
  for (const GuardedRange& range : ranges) {
    if (range.owner != nullptr) return true;
  }
  return false;
}

// verify compares these words with the text from systemProtection, so the two must use the same
// wording.
const char* accessText(PageAccess access) {
  switch (access) {
    case PageAccess::kNone:
      return "no access";
    case PageAccess::kRead:
      return "read-only";
    case PageAccess::kReadWrite:
      return "read-write";
  }
  return "?";
}

// After every call into the module: the handlers, then every guarded
// record's protection and bytes (each put back), then the handlers' order on
// a no-access page as the host set it again; a handler put ahead of the
// host's is named before what it let the module change.
void verifyGuards() {
  if (!anyGuarded()) return;
  verifyFaultHandlers();
  // Held back until the handlers' order has been checked: noteGuardUndone keeps only the first
  // report, so noting these at once would shut out a later one about the handlers.
  std::vector<std::pair<std::string, std::string>> changes;
  unsigned char* noAccessPage = nullptr;
  for (const GuardedRange& range : ranges) {
    if (range.owner == nullptr) continue;
    auto* owner = const_cast<GuardedPages*>(range.owner);
    std::size_t offset = 0;
    const std::string change = owner->verify(&offset);
    if (!change.empty()) {
      // An offset below the size means that bytes were changed. Otherwise the second text stays
      // empty, which takeGuardFault reads as a change of protection without a write.
      changes.emplace_back(change,
                           offset < owner->size() ? owner->describe(offset) : std::string());
    }
    const std::size_t page = GuardedPages::pageSize();
    // Looks for the first no-access page of any record and then stops looking; without one there
    // is nothing to try the handlers' order on.
    for (std::size_t at = 0; noAccessPage == nullptr && at < owner->size(); at += page) {
      if (owner->access(at / page) == PageAccess::kNone) noAccessPage = owner->at(at);
    }
  }
  if (noAccessPage != nullptr) verifyHandlerOrder(noAccessPage);
  for (const auto& change : changes) noteGuardUndone(change.first, change.second);
}

}  // namespace

void noteGuardUndone(const std::string& what, const std::string& touched) {
  // A fault or an earlier report still waiting wins, so the host hears of the first finding and
  // not of what followed from it.
  if (pendingFault.pending || undoneGuard.pending) return;
  undoneGuard.pending = true;
  undoneGuard.call = currentModuleCall();
  undoneGuard.what = what;
  undoneGuard.touched = touched;
}

// Returns true only when the address lies in a guarded record and the host could be resumed; on
// false the fault has not been recorded here.
bool takeFault(void* context, std::uintptr_t address, bool write, unsigned long code) {
  const GuardedRange* range = rangeAt(address);
  if (range == nullptr) return false;
  // Taken before the host is resumed, while the mark still names the call that faulted.
  const char* call = currentModuleCall();
  if (!resumeHostAfterFault(context, code)) return false;
  if (!pendingFault.pending) {
    pendingFault.pending = true;
    pendingFault.write = write;
    pendingFault.address = address;
    pendingFault.owner = range->owner;
    pendingFault.start = range->start;
    pendingFault.call = call;
  }
  return true;
}

namespace {

std::string vectorField(const char* vector, std::size_t offset) {
  static const char* const kFields[] = {"x", "y", "z"};
  // The offset must lie within the vector: 16 / 8 gives index 2, the z field.
  return std::string(vector) + "." + kFields[offset / sizeof(double)];
}

// "byte 32 of reference, past its 24"
std::string bytePast(std::size_t offset, const char* vector) {
  return "byte " + std::to_string(offset) + " of " + vector + ", past its " +
         std::to_string(sizeof(kiv::Vec3));
}

}  // namespace

// ---- GuardedPages ------------------------------------------------------------------

std::size_t GuardedPages::pageSize() {
  return systemPageSize();
}

GuardedPages::GuardedPages(std::size_t pages,
                           std::function<std::string(std::size_t offset)> describe)
    : pages_(pages), describe_(std::move(describe)) {
  GuardedRange* free = nullptr;
  for (GuardedRange& range : ranges) {
    if (range.owner == nullptr) {
      free = &range;
      break;
    }
  }
  // Checked before any page is mapped, so this failure leaves nothing behind.
  if (free == nullptr) throw std::runtime_error("too many guarded records at once");
  start_ = mapPages(size());
  if (start_ == nullptr) throw std::runtime_error("no pages for a guarded record");
  access_.assign(pages_, PageAccess::kReadWrite);
  pageNames_.assign(pages_, std::string());
  kept_.assign(size(), 0);
  // The handler and the hook are in place before the range is entered, and the owner is set last,
  // because an entry counts only once it has one.
  installFaultHandler();
  setModuleCallEndHook(&verifyGuards);
  free->start = reinterpret_cast<std::uintptr_t>(start_);
  free->end = free->start + size();
  free->owner = this;
}

GuardedPages::~GuardedPages() {
  for (GuardedRange& range : ranges) {
    if (range.owner == this) range = GuardedRange();
  }
  // A waiting fault points to this object and would be described through it, so it is dropped
  // here. A waiting undoneGuard holds its own strings and can outlive the record.
  if (pendingFault.owner == this) pendingFault = PendingFault();
  // The hook is shared by all records and goes only with the last of them.
  if (!anyGuarded()) setModuleCallEndHook(nullptr);
  unmapPages(start_, size());
}

void GuardedPages::setAccess(std::size_t firstPage, std::size_t pages, PageAccess access) {
  const std::size_t page = pageSize();
  // The bytes as the host leaves them, from pages it can read now.
  for (std::size_t p = firstPage; p < firstPage + pages; ++p) {
    // Copied before the protection changes, and judged by the old access: a page going from
    // read-write to read-only is saved with the host's latest bytes, while one that was no-access
    // keeps its earlier copy.
    if (access_[p] != PageAccess::kNone) std::memcpy(&kept_[p * page], at(p * page), page);
    access_[p] = access;
  }
  if (!protectPages(start_ + firstPage * page, pages * page, access)) {
    throw std::runtime_error("the protection of a guarded record cannot be set");
  }
}

void GuardedPages::setPageName(std::size_t page, std::string name) {
  pageNames_[page] = std::move(name);
}

std::string GuardedPages::pageName(std::size_t page) const {
  if (!pageNames_[page].empty()) return pageNames_[page];
  return "the page of " + describe_(page * pageSize());
}

// Returns what the module changed, or an empty text, and sets offset to the first changed byte, or
// to size() if none was. The loop goes on after a finding so that the remaining pages are checked
// too.
std::string GuardedPages::verify(std::size_t* offset) {
  const std::size_t page = pageSize();
  std::string change;
  *offset = size();
  for (std::size_t p = 0; p < pages_; ++p) {
    const std::string now = systemProtection(at(p * page));
    if (now != accessText(access_[p]) && change.empty()) {
      change = "changed the protection of " + pageName(p) + " from " + accessText(access_[p]) +
               " to " + now;
    }
    // The module may write here, so differing bytes are no finding.
    if (access_[p] == PageAccess::kReadWrite) continue;
    // The bytes of a page the module may not write, against the host's copy;
    // put back where they differ.
    protectPages(at(p * page), page, PageAccess::kRead);
    // The page was made readable just above because a no-access page would fault the host itself
    // when compared.
    const unsigned char* kept = &kept_[p * page];
    if (std::memcmp(at(p * page), kept, page) != 0) {
      std::size_t i = 0;
      while (at(p * page)[i] == kept[i]) ++i;
      if (*offset == size()) *offset = p * page + i;
      protectPages(at(p * page), page, PageAccess::kReadWrite);
      std::memcpy(at(p * page), kept, page);
    }
    protectPages(at(p * page), page, access_[p]);
  }
  // Both findings are joined into one text, such as "changed the protection of ... from read-only
  // to read-write and wrote base.x"; a write alone is said to be behind the host's guard.
  if (*offset < size()) {
    const std::string wrote = "wrote " + describe_(*offset);
    change = change.empty() ? wrote + " behind the host's guard" : change + " and " + wrote;
  }
  return change;
}

bool takeGuardFault(GuardFault* fault) {
  // A fault goes first; a report that waits beside it stays for the next call of this function.
  if (!pendingFault.pending && undoneGuard.pending) {
    std::string call = undoneGuard.call;
    const std::size_t blank = call.find(" (");
    if (blank != std::string::npos) call.resize(blank);
    fault->call = call.empty() ? "the module" : call;
    fault->write = !undoneGuard.touched.empty();
    fault->touched = undoneGuard.touched;
    fault->undone = undoneGuard.what;
    undoneGuard = UndoneGuard();
    return true;
  }
  if (!pendingFault.pending) return false;
  // Copied out and cleared first, so that the next fault can be recorded.
  const PendingFault taken = pendingFault;
  pendingFault = PendingFault();
  // The call's mark without the slot it came from: "CamComputeFrame".
  std::string call = taken.call;
  const std::size_t blank = call.find(" (");
  if (blank != std::string::npos) call.resize(blank);
  fault->call = call.empty() ? "the module" : call;
  fault->write = taken.write;
  fault->touched = taken.owner->describe(taken.address - taken.start);
  return true;
}

// ---- The records ---------------------------------------------------------------------

// Page 0, read-only, holds base at its start and reference.x, .y at its end;
// page 1, no access, starts with reference.z.
GuardedFrameVectors::GuardedFrameVectors()
    : pages_(2,
             [this](std::size_t offset) {
               // Offsets count from page 0. With 4096-byte pages reference starts at 4080, so
               // offset 4096 is 16 bytes in and reads "reference.z", while 4104 reads "byte 24 of
               // reference, past its 24".
               const std::size_t at = static_cast<std::size_t>(
                   reinterpret_cast<const unsigned char*>(base_) - pages_.at(0));
               const std::size_t ref = static_cast<std::size_t>(
                   reinterpret_cast<const unsigned char*>(reference_) - pages_.at(0));
               if (offset >= at && offset < at + sizeof(kiv::Vec3))
                 return vectorField("base", offset - at);
               if (offset >= ref && offset < ref + sizeof(kiv::Vec3)) {
                 return vectorField("reference", offset - ref);
               }
               if (offset >= ref) return bytePast(offset - ref, "reference");
               return bytePast(offset - at, "base");
             }),
      base_(reinterpret_cast<kiv::Vec3*>(pages_.at(0))),
      reference_(reinterpret_cast<kiv::Vec3*>(pages_.at(GuardedPages::pageSize()) -
                                              offsetof(kiv::Vec3, z))) {
  pages_.setPageName(0, "the page of base, reference.x and reference.y");
  pages_.setPageName(1, "the page of reference.z");
  pages_.setAccess(1, 1, PageAccess::kNone);
  set({0, 0, 0}, {0, 0, 0});
}

void GuardedFrameVectors::set(const kiv::Vec3& base, const kiv::Vec3& reference) {
  // Page 0 is read-only between calls, so it is opened for the host's write. Closing it again also
  // saves the new bytes for verify; without that they would be reported as the module's own
  // change.
  pages_.setAccess(0, 1, PageAccess::kReadWrite);
  *base_ = base;
  // Field by field, because z lies on the no-access page and storing the whole vector would fault.
  // The z passed in is therefore dropped.
  reference_->x = reference.x;
  reference_->y = reference.y;
  pages_.setAccess(0, 1, PageAccess::kRead);
}

// Page 0, read-write, ends with the 27 slots; page 1, no access, starts at
// slot 27.
GuardedCallbackRecord::GuardedCallbackRecord()
    : pages_(2,
             [](std::size_t offset) {
               const std::size_t page = GuardedPages::pageSize();
               const std::size_t first = page - kSlots * sizeof(kiv::GenericFunction);
               // Signed, so that an offset before the record gives a negative slot instead of
               // wrapping. With 4096-byte pages and 8-byte pointers the record starts at 3880,
               // entry 485, and offset 4096 gives 512 - 485 = 27.
               return "callback slot " +
                      std::to_string(static_cast<long long>(offset / sizeof(kiv::GenericFunction)) -
                                     static_cast<long long>(first / sizeof(kiv::GenericFunction)));
             }),
      slots_(reinterpret_cast<kiv::GenericFunction*>(
          pages_.at(GuardedPages::pageSize() - kSlots * sizeof(kiv::GenericFunction)))) {
  pages_.setAccess(1, 1, PageAccess::kNone);
}

namespace {
std::size_t servicePages() {
  const std::size_t page = GuardedPages::pageSize();
  // Rounds up to whole pages: 4800 bytes on 4096-byte pages give 8895 / 4096 = 2.
  return (kiv::kHostServiceCount * sizeof(kiv::GenericFunction) + page - 1) / page;
}
}  // namespace

GuardedServiceTable::GuardedServiceTable()
    : pages_(servicePages(),
             [](std::size_t offset) {
               const int slot = static_cast<int>(offset / sizeof(kiv::GenericFunction));
               const char* name = serviceName(slot);
               return "service slot " + std::to_string(slot) +
                      (name[0] != '\0' ? std::string(" (") + name + ")" : std::string());
             }),
      slots_(reinterpret_cast<kiv::GenericFunction*>(pages_.at(0))) {}

// The table starts out writable. Locking it saves its bytes for verify, so the slots have to be
// filled in before that.
void GuardedServiceTable::setWritable(bool writable) {
  pages_.setAccess(0, servicePages(), writable ? PageAccess::kReadWrite : PageAccess::kRead);
}

}  // namespace kivhost
