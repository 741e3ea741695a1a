// The slot numbers of the host contract, pinned to the host's own literal
// numbers, and the slots the module actually calls at every step, as the
// stand-in host recorded them. Both sides of the boundary take their numbers
// from one header, so a moved number would otherwise go unseen: module and
// stand-in host would move together.
#include <cstddef>
#include <cstring>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "interface_from_c.h"
#include "test_support.h"

namespace kivtest {
namespace {

TEST(SlotNumbers, AreTheHostsOwn) {
  const struct {
    int slot;
    int literal;
    const char* name;
  } services[] = {
      {kiv::kSlotNewInstance, 0, "HostNewInstance"},
      {kiv::kSlotRegisterType, 5, "HostRegisterType"},
      {kiv::kSlotFileOpen, 29, "HostFileOpen"},
      {kiv::kSlotFileClose, 30, "HostFileClose"},
      {kiv::kSlotFileProcess, 34, "HostFileProcess"},
      {kiv::kSlotReadInteger, 37, "HostReadInteger"},
      {kiv::kSlotReadReal, 40, "HostReadReal"},
      {kiv::kSlotReadText, 41, "HostReadText"},
      {kiv::kSlotGetObject, 115, "HostGetObject"},
      {kiv::kSlotGetObjectName, 144, "HostGetObjectName"},
      {kiv::kSlotAdjust, 210, "HostAdjust"},
      {kiv::kSlotCombine, 215, "HostCombine"},
      {kiv::kSlotFallback, 217, "HostFallback"},
      {kiv::kSlotActiveType, 218, "HostActiveType"},
      {kiv::kSlotApplyView, 227, "HostApplyView"},
      {kiv::kSlotGetObjectAngle, 280, "HostGetObjectAngle"},
  };
  for (const auto& s : services) {
    EXPECT_EQ(s.slot, s.literal) << s.name;
    EXPECT_STREQ(kivhost::serviceName(s.literal), s.name)
        << "the stand-in host's slot " << s.literal;
  }
  EXPECT_EQ(kiv::kHostServiceCount, 527);

  const struct {
    int slot;
    int literal;
    const char* name;
  } callbacks[] = {
      {kiv::kCallbackCreateInstance, 4, "CamCreateInstance"},
      {kiv::kCallbackReadKeyword, 8, "CamReadKeyword"},
      {kiv::kCallbackKeyDown, 17, "CamKeyDown"},
      {kiv::kCallbackComputeFrame, 24, "CamComputeFrame"},
      {kiv::kCallbackQueryZero, 25, "CamQueryZero"},
      {kiv::kCallbackGetName, 26, "CamGetName"},
  };
  for (const auto& c : callbacks) EXPECT_EQ(c.slot, c.literal) << c.name;
  EXPECT_EQ(kiv::kCallbackSlotCount, 27);
}

// The interface's headers give a C program the numbers they give C++: the C
// declarations of the codes and sizes are spelled apart from the C++ ones, and
// the records are laid out by another compiler mode.
TEST(SlotNumbers, AreTheSameSeenFromC) {
  using namespace kiv;
  const InterfaceNumber fromCpp[] = {KIV_INTERFACE_NUMBER_TABLE};
  ASSERT_EQ(kInterfaceNumberCountFromC, std::size(fromCpp));
  for (std::size_t i = 0; i < std::size(fromCpp); ++i) {
    EXPECT_STREQ(kInterfaceNumbersFromC[i].name, fromCpp[i].name);
    EXPECT_EQ(kInterfaceNumbersFromC[i].value, fromCpp[i].value) << fromCpp[i].name;
  }
  EXPECT_EQ(interfaceFunctionTypesFromC(), 1);
}

// Drives the module through its exports and through the callback record at the
// literal slot numbers, and compares the service slots it called, in order, with
// the literal numbers each step must call. A wrapper that calls another
// service's slot, or two wrappers whose slots are swapped, change a sequence.
class SlotSequence : public ModuleTest {
 protected:
  template <typename Fn>
  Fn callback(int literalSlot) {
    return reinterpret_cast<Fn>(host().callbacks()[literalSlot]);
  }
  std::vector<int> slotsCalled() const {
    std::vector<int> slots;
    for (const kivhost::ServiceCall& call : hosted_.host.calls()) slots.push_back(call.slot);
    return slots;
  }
  std::int32_t frame(const std::string& name) {
    host().setObject(name, 30.0f);
    const kiv::Vec3 base = {1, 2, 3}, reference = {4, 5, 6};
    kiv::Vec3 position = {0, 0, 0};
    return callback<kiv::CamComputeFrameFn>(24)(0, &base, &reference, &position);
  }
};

TEST_F(SlotSequence, EveryStepCallsItsServicesThroughTheirOwnSlots) {
  host().script().applyViewAnswer = 41;
  ASSERT_EQ(init("num_: 2\nposi:\n  A 1 2 3\n  B 4 5 6\n"), 1);
  // register; open, process (the entries are delivered inside it: one count,
  // two records of a text and three reals), close.
  EXPECT_EQ(slotsCalled(), (std::vector<int>{5, 29, 34, 37, 41, 40, 40, 40, 41, 40, 40, 40, 30}));
  for (int slot = 0; slot < kivhost::kCallbackRecordSlots; ++slot) {
    const bool written =
        slot == 4 || slot == 8 || slot == 17 || slot == 24 || slot == 25 || slot == 26;
    EXPECT_EQ(host().hasCallback(slot), written) << "callback slot " << slot;
  }
  // The steps below call through these slots: a canary there would crash.
  ASSERT_FALSE(HasFailure()) << "the callback record does not hold the six callbacks";

  const struct {
    const char* step;
    std::function<void()> act;
    std::vector<int> slots;
  } steps[] = {
      {"instance of came/kivc",
       [&] {
         void* block = nullptr;
         callback<kiv::CamCreateInstanceFn>(4)(kiv::kClassCamera, kiv::kTypeKivCam, &block);
         ASSERT_NE(block, nullptr);
         std::uint32_t tag;
         std::memcpy(&tag, block, sizeof tag);
         EXPECT_EQ(tag, kiv::kTypeKivCam);
       },
       {0}},
      {"instance of another type",
       [&] {
         void* block = &block;
         callback<kiv::CamCreateInstanceFn>(4)(kiv::kClassCamera, 0x636F636B, &block);
         EXPECT_EQ(block, &block);
       },
       {}},
      {"count read through a reader the host does not know",
       [&] { EXPECT_EQ(callback<kiv::CamReadKeywordFn>(8)(0, 0x7777, kiv::kKeywordCount), 1); },
       {37}},
      {"keyword declined",
       [&] { EXPECT_EQ(callback<kiv::CamReadKeywordFn>(8)(0, 1, 0x78787878), 0); },
       {}},
      {"placed frame", [&] { EXPECT_EQ(frame("B"), 41); }, {115, 280, 144, 210, 210, 215, 227}},
      {"fallback frame",
       [&] { EXPECT_EQ(frame("Nobody"), kivhost::kFallbackAnswer); },
       {115, 280, 144, 217}},
      {"keys 75, 77, 72 with kivc active",
       [&] {
         for (std::int32_t key : {75, 77, 72}) callback<kiv::CamKeyDownFn>(17)(key);
       },
       {218, 218, 218}},
      {"key 77 with another type active",
       [&] {
         host().script().activeType = kiv::kFallbackCamera;
         callback<kiv::CamKeyDownFn>(17)(77);
         host().script().activeType = kiv::kTypeKivCam;
       },
       {218}},
      {"query zero", [&] { EXPECT_EQ(callback<kiv::CamQueryZeroFn>(25)(), 0); }, {}},
      {"display name",
       [&] {
         char buffer[16];
         EXPECT_EQ(callback<kiv::CamGetNameFn>(26)(0, buffer, sizeof buffer), buffer);
         EXPECT_STREQ(buffer, "Kiv Camera");
       },
       {}},
  };
  for (const auto& s : steps) {
    SCOPED_TRACE(s.step);
    host().clearRecords();
    s.act();
    EXPECT_EQ(slotsCalled(), s.slots);  // a call outside the contract shows here too
  }
}

}  // namespace
}  // namespace kivtest
