// The module's face to its host: every contract check against KivCam, and what
// KivCam decides where the contract leaves it open.
#include <cstring>
#include <vector>

#include "host/validate/contract.h"
#include "test_support.h"

namespace kivhost {

// A check as GoogleTest prints a parameter: its name (not the record's bytes,
// padding included).
void PrintTo(const ContractCheck& check, std::ostream* out) {
  *out << check.name;
}

}  // namespace kivhost

namespace kivtest {
namespace {

using kivhost::ContractCheck;

class Contract : public ::testing::TestWithParam<ContractCheck> {};

TEST_P(Contract, Holds) {
  const kivhost::CheckOutcome outcome = GetParam().run(modulePath());
  EXPECT_TRUE(outcome.passed) << GetParam().summary << "\n  expected: " << outcome.expected
                              << "\n  seen:     " << outcome.seen;
}

INSTANTIATE_TEST_SUITE_P(KivCam, Contract, ::testing::ValuesIn(kivhost::contractChecks()),
                         [](const ::testing::TestParamInfo<ContractCheck>& test) {
                           std::string name = test.param.name;
                           for (char& c : name) {
                             if (c == '-') c = '_';
                           }
                           return name;
                         });

class Boundary : public ModuleTest {};

// Every load starts from module load: state set in one load is gone in the next.
TEST_F(Boundary, EachLoadStartsFromModuleLoad) {
  init(kivhost::configText({{"Fresh", 1, 2, 3}}), 55);
  ASSERT_EQ(exports().getReferenceNumber(), 55);
  ASSERT_TRUE(placed("Fresh"));
  hosted_.plugin.reset();
  std::string problem;
  ASSERT_TRUE(hosted_.load(modulePath(), &problem)) << problem;
  EXPECT_EQ(exports().getReferenceNumber(), 0);
  host().script().overrideFileOpen = true;  // no configuration this time
  host().script().fileOpenAnswer = 0;
  host().initModule(exports(), 56);
  EXPECT_FALSE(placed("Fresh"));
}

// A host that leaves slots empty: wrappers call nothing and answer 0, so the
// module neither crashes nor calls through a null pointer.
TEST_F(Boundary, EmptyServiceSlotsAnswerZero) {
  std::vector<kiv::GenericFunction> empty(kiv::kHostServiceCount, nullptr);
  exports().initPrivate(empty.data(), 3);
  std::memset(&host().info(), 0, sizeof(kiv::PluginInfo));
  EXPECT_EQ(exports().init(host().callbacks(), &host().info(), 1), 1);
  EXPECT_STREQ(host().info().name, "Kiv Camera DLL");

  void* result = &result;
  host().createInstance(kiv::kClassCamera, kiv::kTypeKivCam, &result);
  EXPECT_EQ(result, nullptr) << "no block: the host gets the null";

  const kiv::Vec3 base = {1, 2, 3}, reference = {4, 5, 6};
  kiv::Vec3 position = {9, 9, 9};
  // No object service: the name is empty and the table is empty, so the
  // (empty) fallback slot answers 0 and position is untouched.
  EXPECT_EQ(host().computeFrame(&base, &reference, &position).answer, 0);
  EXPECT_EQ(position.x, 9);
  host().keyDown(75);
  EXPECT_TRUE(host().calls().empty());
}

// With the keyword slots present but placement slots empty, a placed frame gets
// a Vec3 of zeros from the empty HostCombine and 0 from HostApplyView.
TEST_F(Boundary, EmptyPlacementSlotsGiveZeros) {
  for (int slot : {kiv::kSlotAdjust, kiv::kSlotCombine, kiv::kSlotApplyView}) {
    host().services()[slot] = nullptr;
  }
  init(kivhost::configText({{"Boxed", 1, 2, 3}}));
  const kiv::Vec3 base = {1, 2, 3}, reference = {4, 5, 6};
  kiv::Vec3 position = {9, 9, 9};
  host().setObject("Boxed", 10.0f);
  EXPECT_EQ(host().computeFrame(&base, &reference, &position).answer, 0);
  EXPECT_EQ(position.x, 0.0);
  EXPECT_EQ(position.y, 0.0);
  EXPECT_EQ(position.z, 0.0);
}

TEST_F(Boundary, InitBeforeInitPrivateStillFillsTheRecords) {
  std::memset(host().callbacks(), 0, sizeof(kiv::GenericFunction) * kivhost::kCallbackRecordSlots);
  EXPECT_EQ(exports().init(host().callbacks(), &host().info(), 1), 1);
  EXPECT_EQ(host().info().infoNumber, 100);
  EXPECT_NE(host().callbacks()[kiv::kCallbackComputeFrame], nullptr);
  EXPECT_TRUE(host().calls().empty()) << kivhost::describeCalls(host());
}

TEST_F(Boundary, NullServiceTableKeepsTheTableEmpty) {
  init(kivhost::configText({{"A", 1, 2, 3}}));
  EXPECT_EQ(exports().initPrivate(nullptr, 4), 4);
  EXPECT_EQ(exports().getReferenceNumber(), 4);
  host().clearRecords();
  kiv::Vec3 zero = {0, 0, 0}, position = {0, 0, 0};
  EXPECT_EQ(view("A", 0.0f, zero, zero, &position), 0);
  EXPECT_TRUE(host().calls().empty()) << "the emptied table reaches no service";
}

TEST_F(Boundary, InstanceWithoutBlockGivesTheHostItsNull) {
  init();
  host().script().giveInstanceBlock = false;
  void* result = &result;
  host().createInstance(kiv::kClassCamera, kiv::kTypeKivCam, &result);
  EXPECT_EQ(result, nullptr);
  EXPECT_EQ(host().callsTo(kiv::kSlotNewInstance).size(), 1u);
}

TEST(Loader, MissingFileNamesTheFileAndTheReason) {
  std::string error;
  EXPECT_EQ(kivhost::Plugin::load("no-such-module.bin", &error), nullptr);
  EXPECT_NE(error.find("no-such-module.bin"), std::string::npos) << error;
  EXPECT_GT(error.size(), std::string("cannot load module no-such-module.bin: ").size()) << error;
}

TEST(Loader, MissingExportIsNamed) {
  std::string error;
  EXPECT_EQ(kivhost::Plugin::load(KIVCAM_MISSING_EXPORT_MODULE, &error), nullptr);
  EXPECT_EQ(error,
            std::string("module ") + KIVCAM_MISSING_EXPORT_MODULE + " does not export DLLKill");
}

TEST(Loader, NotAModuleIsReported) {
  std::string error;
  EXPECT_EQ(kivhost::Plugin::load(dataPath("not-a-module.txt"), &error), nullptr);
  EXPECT_NE(error.find("not-a-module.txt"), std::string::npos) << error;
}

}  // namespace
}  // namespace kivtest
