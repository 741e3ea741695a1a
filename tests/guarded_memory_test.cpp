// Guarded records on their own: what the module may touch it touches freely;
// a forbidden access ends the call through the thunk as if it had returned 0,
// is named by what it touched and whether it read or wrote, and leaves the
// host able to go on.
#include "host/validate/guarded_memory.h"

#include <gtest/gtest.h>

#include <cstdint>

#include "host/module/abi_thunk.h"

namespace kivtest {
namespace {

using kiv::Vec3;
using kivhost::GuardFault;

// What the callees below reach, set by the test before each call. Volatile,
// so that every access is made as written.
const volatile Vec3* base = nullptr;
const volatile Vec3* reference = nullptr;
volatile kiv::GenericFunction* callbacks = nullptr;
volatile kiv::GenericFunction* services = nullptr;
volatile double sink = 0.0;

std::int32_t KIV_CDECL readsWhatItMay() {
  sink = base->x + base->y + base->z + reference->x + reference->y;
  return 1;
}
std::int32_t KIV_CDECL readsReferenceZ() {
  sink = reference->z;
  return 1;
}
std::int32_t KIV_CDECL writesBaseY() {
  const_cast<volatile Vec3*>(base)->y = 5.0;
  return 1;
}
std::int32_t KIV_CDECL writesReferenceXBack() {
  const_cast<volatile Vec3*>(reference)->x = reference->x;
  return 1;
}
std::int32_t KIV_CDECL readsPastReference() {
  sink = reinterpret_cast<const volatile double*>(reference)[4];
  return 1;
}
std::int32_t KIV_CDECL writesSlot26() {
  callbacks[26] = nullptr;
  return 1;
}
std::int32_t KIV_CDECL readsSlot27() {
  sink = callbacks[27] != nullptr ? 1.0 : 0.0;
  return 1;
}
std::int32_t KIV_CDECL writesSlot40() {
  callbacks[40] = nullptr;
  return 1;
}
std::int32_t KIV_CDECL readsServiceSlot210() {
  sink = services[210] != nullptr ? 1.0 : 0.0;
  return 1;
}
std::int32_t KIV_CDECL writesServiceSlot210() {
  services[210] = nullptr;
  return 1;
}

using CallFn = std::int32_t (*)();

class GuardedMemory : public ::testing::Test {
 protected:
  void SetUp() override {
    GuardFault stale;
    kivhost::takeGuardFault(&stale);
    kivhost::clearAbiViolations();
    vectors_.set({1.5, 2.5, 3.5}, {4.5, 5.5, 99.0});
    base = vectors_.base();
    reference = vectors_.reference();
    callbacks = record_.slots();
    services = table_.slots();
    table_.slots()[210] = reinterpret_cast<kiv::GenericFunction>(&readsWhatItMay);
    table_.setWritable(false);
  }
  void TearDown() override {
    table_.setWritable(true);
    kivhost::clearAbiViolations();
  }

  kivhost::GuardedFrameVectors vectors_;
  kivhost::GuardedCallbackRecord record_;
  kivhost::GuardedServiceTable table_;
};

TEST_F(GuardedMemory, AForbiddenAccessEndsTheCallAndIsNamed) {
  const struct {
    const char* name;
    CallFn call;
    const char* access;  // "" when the access is allowed
  } cases[] = {
      {"readsWhatItMay", &readsWhatItMay, ""},
      {"readsReferenceZ", &readsReferenceZ, "read reference.z"},
      {"writesBaseY", &writesBaseY, "wrote base.y"},
      {"writesReferenceXBack", &writesReferenceXBack, "wrote reference.x"},
      {"readsPastReference", &readsPastReference, "read byte 32 of reference, past its 24"},
      {"writesSlot26", &writesSlot26, ""},
      {"readsSlot27", &readsSlot27, "read callback slot 27"},
      {"writesSlot40", &writesSlot40, "wrote callback slot 40"},
      {"readsServiceSlot210", &readsServiceSlot210, ""},
      {"writesServiceSlot210", &writesServiceSlot210, "wrote service slot 210 (HostAdjust)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::int32_t answer =
        kivhost::callModule<CallFn>(c.name, reinterpret_cast<kiv::GenericFunction>(c.call));
    GuardFault fault;
    const bool faulted = kivhost::takeGuardFault(&fault);
    if (c.access[0] == '\0') {
      EXPECT_FALSE(faulted) << fault.access();
      EXPECT_EQ(answer, 1);
      continue;
    }
    ASSERT_TRUE(faulted);
    EXPECT_EQ(fault.call, c.name);
    EXPECT_EQ(fault.access(), c.access);
    EXPECT_EQ(answer, 0) << "the call ends as if it had returned 0";
    ASSERT_NE(kivhost::firstAbiViolation(kivhost::AbiRule::kFault), nullptr);
    EXPECT_EQ(kivhost::firstAbiViolation(kivhost::AbiRule::kFault)->function, c.name);
    kivhost::clearAbiViolations();
    // The host goes on: the next call runs and returns, and nothing changed.
    EXPECT_EQ(kivhost::callModule<CallFn>("readsWhatItMay",
                                          reinterpret_cast<kiv::GenericFunction>(&readsWhatItMay)),
              1);
    EXPECT_FALSE(kivhost::takeGuardFault(&fault));
    EXPECT_EQ(vectors_.base()->y, 2.5);
    EXPECT_EQ(vectors_.reference()->x, 4.5);
  }
}

// Only the first fault is kept until it is taken.
TEST_F(GuardedMemory, KeepsTheFirstFaultUntilTaken) {
  kivhost::callModule<CallFn>("writesBaseY", reinterpret_cast<kiv::GenericFunction>(&writesBaseY));
  kivhost::callModule<CallFn>("readsSlot27", reinterpret_cast<kiv::GenericFunction>(&readsSlot27));
  GuardFault fault;
  ASSERT_TRUE(kivhost::takeGuardFault(&fault));
  EXPECT_EQ(fault.access(), "wrote base.y");
  EXPECT_FALSE(kivhost::takeGuardFault(&fault));
}

}  // namespace
}  // namespace kivtest
