#include "host/validate/guarded_memory.h"

#include <cstdint>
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
  std::uintptr_t start = 0;
  std::uintptr_t end = 0;
  const GuardedPages* owner = nullptr;
};
constexpr int kMaxRanges = 16;
GuardedRange ranges[kMaxRanges];

// The first fault not yet taken.
struct PendingFault {
  bool pending = false;
  bool write = false;
  std::uintptr_t address = 0;
  const GuardedPages* owner = nullptr;
  std::uintptr_t start = 0;
  const char* call = "";
};
PendingFault pendingFault;

const GuardedRange* rangeAt(std::uintptr_t address) {
  for (const GuardedRange& range : ranges) {
    if (range.owner != nullptr && address >= range.start && address < range.end) return &range;
  }
  return nullptr;
}

}  // namespace

bool takeFault(void* context, std::uintptr_t address, bool write, unsigned long code) {
  const GuardedRange* range = rangeAt(address);
  if (range == nullptr) return false;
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
  if (free == nullptr) throw std::runtime_error("too many guarded records at once");
  start_ = mapPages(size());
  if (start_ == nullptr) throw std::runtime_error("no pages for a guarded record");
  installFaultHandler();
  free->start = reinterpret_cast<std::uintptr_t>(start_);
  free->end = free->start + size();
  free->owner = this;
}

GuardedPages::~GuardedPages() {
  for (GuardedRange& range : ranges) {
    if (range.owner == this) range = GuardedRange();
  }
  if (pendingFault.owner == this) pendingFault = PendingFault();
  unmapPages(start_, size());
}

void GuardedPages::setAccess(std::size_t firstPage, std::size_t pages, PageAccess access) {
  const std::size_t page = pageSize();
  if (!protectPages(start_ + firstPage * page, pages * page, access))
    throw std::runtime_error("the protection of a guarded record cannot be set");
}

bool takeGuardFault(GuardFault* fault) {
  if (!pendingFault.pending) return false;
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
  pages_.setAccess(1, 1, PageAccess::kNone);
  set({0, 0, 0}, {0, 0, 0});
}

void GuardedFrameVectors::set(const kiv::Vec3& base, const kiv::Vec3& reference) {
  pages_.setAccess(0, 1, PageAccess::kReadWrite);
  *base_ = base;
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

void GuardedServiceTable::setWritable(bool writable) {
  pages_.setAccess(0, servicePages(), writable ? PageAccess::kReadWrite : PageAccess::kRead);
}

}  // namespace kivhost
