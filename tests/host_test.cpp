// The stand-in host's own services: file requests against the game folder,
// traps, and reader handles; and what a frame or key press returns of what it
// caused.
#include <cstring>
#include <filesystem>
#include <fstream>

#include "test_support.h"

namespace kivtest {
namespace {

namespace fs = std::filesystem;
using kivhost::StandInHost;

kiv::FileRequest request(const char* name, const char* mode) {
  kiv::FileRequest r;
  std::memset(&r, 0, sizeof r);
  std::strncpy(r.name, name, sizeof r.name - 1);
  std::strncpy(r.mode, mode, sizeof r.mode - 1);
  return r;
}

std::int32_t openFile(StandInHost& host, const char* name, const char* mode) {
  kiv::FileRequest r = request(name, mode);
  return reinterpret_cast<kiv::HostFileOpenFn>(host.services()[kiv::kSlotFileOpen])(&r);
}

TEST(HostFiles, ResolvesInsideTheRootAndRefusesTheRest) {
  StandInHost host;
  host.setRoot(dataPath("root"));
  const struct {
    const char* name;
    const char* mode;
    std::int32_t answer;
    const char* problem;  // a part of the recorded reason
  } cases[] = {
      {"modules\\KivCam.txt", "rt", 1, ""},
      {"modules\\KivCam.txt", "r", 1, ""},
      {"modules\\KivCam.txt", "rb", 1, ""},
      {"modules\\KivCam.txt", "w", 0, "mode 'w' is not reading"},
      {"modules\\KivCam.txt", "r+", 0, "is not reading"},
      {"modules\\KivCam.txt", "at", 0, "is not reading"},
      {"modules\\Missing.txt", "rt", 0, "no such file: modules\\Missing.txt"},
      {"modules/KivCam.txt", "rt", 0, "leaves the game folder"},
      {"..\\root\\modules\\KivCam.txt", "rt", 0, "leaves the game folder"},
      {"modules\\..\\modules\\KivCam.txt", "rt", 0, "leaves the game folder"},
      {"\\etc\\passwd", "rt", 0, "leaves the game folder"},
      {"C:\\modules\\KivCam.txt", "rt", 0, "leaves the game folder"},
      {"modules\\\\KivCam.txt", "rt", 0, "leaves the game folder"},
      {"modules", "rt", 0, "is a folder, not a regular file"},
  };
  for (const auto& c : cases) {
    const std::size_t problems = host.fileProblems().size();
    EXPECT_EQ(openFile(host, c.name, c.mode), c.answer) << c.name << " " << c.mode;
    if (c.answer == 0) {
      ASSERT_EQ(host.fileProblems().size(), problems + 1) << c.name;
      EXPECT_NE(host.fileProblems().back().find(c.problem), std::string::npos)
          << host.fileProblems().back();
    }
  }
}

// Links made by the test: the configuration file a link to a file outside the
// game folder (by its absolute path, or by ../..), or the modules folder a
// link to a folder outside. The file actually opened is what counts, on
// Windows too (its final path), so all three are refused; a link that stays
// inside is followed.
TEST(HostFiles, RefusesLinksThatLeadOutOfTheRoot) {
  const fs::path base = fs::temp_directory_path() / "kivcam-link-test";
  fs::remove_all(base);
  const fs::path root = base / "root";
  const fs::path outside = base / "outside";
  fs::create_directories(outside / "modules");
  std::ofstream(outside / "KivCam.txt") << "num_: 1\n";
  std::ofstream(outside / "modules" / "KivCam.txt") << "num_: 1\n";
  const struct {
    const char* what;
    fs::path target;  // what root/modules/KivCam.txt, or root/modules, leads to
    bool folder;
    bool inside;
  } cases[] = {
      {"absolute file link", outside / "KivCam.txt", false, false},
      {"relative file link", fs::path("..") / ".." / "outside" / "KivCam.txt", false, false},
      {"folder link", outside / "modules", true, false},
      {"link inside the folder", "inside.txt", false, true},
  };
  for (const auto& c : cases) {
    fs::remove_all(root);
    fs::create_directories(c.folder ? root : root / "modules");
    std::ofstream(root / "modules" / "inside.txt") << "num_: 1\n";
    try {
      if (c.folder) {
        fs::create_directory_symlink(c.target, root / "modules");
      } else {
        fs::create_symlink(c.target, root / "modules" / "KivCam.txt");
      }
    } catch (const fs::filesystem_error& e) {
      GTEST_SKIP() << "this system cannot make the " << c.what << ": " << e.what();
    }
    StandInHost host;
    host.setRoot(root.string());
    EXPECT_EQ(openFile(host, "modules\\KivCam.txt", "rt"), c.inside ? 1 : 0) << c.what;
    if (!c.inside) {
      ASSERT_FALSE(host.fileProblems().empty()) << c.what;
      EXPECT_NE(host.fileProblems().back().find("leads out of the game folder"), std::string::npos)
          << c.what << ": " << host.fileProblems().back();
    }
  }
  fs::remove_all(base);
}

TEST(HostFiles, ProcessOfAFileNotOpenAnswersZero) {
  StandInHost host;
  kiv::FileRequest r = request("modules\\KivCam.txt", "rt");
  kiv::CallerContext context = {{0, 1, 0, 0, 0}};
  EXPECT_EQ(reinterpret_cast<kiv::HostFileProcessFn>(host.services()[kiv::kSlotFileProcess])(
                &context, &r),
            0);
  EXPECT_TRUE(host.deliveries().empty());
}

TEST(HostServices, TrapsRecordTheirSlotAndAnswerZero) {
  StandInHost host;
  for (int slot : {1, 6, 216, 526}) {
    EXPECT_FALSE(kivhost::isContractSlot(slot));
    EXPECT_EQ(reinterpret_cast<kiv::CamQueryZeroFn>(host.services()[slot])(), 0);
  }
  EXPECT_EQ(host.trapHits(), (std::vector<int>{1, 6, 216, 526}));
  EXPECT_STREQ(kivhost::serviceName(kiv::kSlotGetObjectAngle), "HostGetObjectAngle");
}

TEST(HostServices, ReadWithAnUnknownHandleAnswersZero) {
  StandInHost host;
  std::int32_t value = 11;
  EXPECT_EQ(reinterpret_cast<kiv::HostReadIntegerFn>(host.services()[kiv::kSlotReadInteger])(&value,
                                                                                             12345),
            0);
  EXPECT_EQ(value, 11);
  EXPECT_EQ(host.fileProblems().size(), 1u);
}

// Callbacks of a stand-in module, stored by hand in the callback record: a
// frame that calls the fallback, a slot outside the contract and a read with a
// handle of no entry; a key press that asks for the active type.
kiv::GenericFunction* hostTable = nullptr;
std::int32_t KIV_CDECL framePoking(std::int32_t, const kiv::Vec3*, const kiv::Vec3*, kiv::Vec3*) {
  reinterpret_cast<kiv::HostFallbackFn>(hostTable[kiv::kSlotFallback])(kiv::kFallbackCamera);
  reinterpret_cast<kiv::CamQueryZeroFn>(hostTable[216])();
  std::int32_t value = 0;
  reinterpret_cast<kiv::HostReadIntegerFn>(hostTable[kiv::kSlotReadInteger])(&value, 99);
  return 0x77;
}
void KIV_CDECL keyAsking(std::int32_t) {
  reinterpret_cast<kiv::HostActiveTypeFn>(hostTable[kiv::kSlotActiveType])();
}

// Each frame returns its own calls, traps and problems, with recording on or
// off; the records keep them only while recording.
TEST(HostServices, FramesAndKeysReturnWhatTheyCaused) {
  for (const bool recording : {true, false}) {
    SCOPED_TRACE(recording ? "recording" : "not recording");
    StandInHost host;
    hostTable = host.services();
    host.callbacks()[kiv::kCallbackComputeFrame] =
        reinterpret_cast<kiv::GenericFunction>(&framePoking);
    host.callbacks()[kiv::kCallbackKeyDown] = reinterpret_cast<kiv::GenericFunction>(&keyAsking);
    host.setRecording(recording);
    const kiv::Vec3 zero = {0, 0, 0};
    kiv::Vec3 position = zero;
    for (int frame = 0; frame < 2; ++frame) {
      const kivhost::CallEffects& effects = host.computeFrame(&zero, &zero, &position);
      EXPECT_EQ(effects.answer, 0x77);
      std::vector<int> slots;
      for (const kivhost::ServiceCall& call : effects.calls) slots.push_back(call.slot);
      EXPECT_EQ(slots, (std::vector<int>{kiv::kSlotFallback, 216, kiv::kSlotReadInteger}));
      ASSERT_NE(effects.last(kiv::kSlotFallback), nullptr);
      EXPECT_EQ(effects.last(kiv::kSlotFallback)->ints[0], kiv::kFallbackCamera);
      EXPECT_EQ(effects.last(kiv::kSlotApplyView), nullptr);
      EXPECT_EQ(effects.traps, (std::vector<int>{216}));
      ASSERT_EQ(effects.problems.size(), 1u);
      EXPECT_NE(effects.problems[0].find("reader handle 99"), std::string::npos);
    }
    const kivhost::CallEffects& key = host.keyDown(75);
    EXPECT_EQ(key.answer, 0);
    ASSERT_EQ(key.calls.size(), 1u);
    EXPECT_EQ(key.calls[0].slot, kiv::kSlotActiveType);
    EXPECT_TRUE(key.traps.empty());
    EXPECT_EQ(host.calls().size(), recording ? 7u : 0u);
    EXPECT_EQ(host.trapHits(), recording ? (std::vector<int>{216, 216}) : std::vector<int>{});
    EXPECT_EQ(host.fileProblems().size(), recording ? 2u : 0u);
  }
  hostTable = nullptr;
}

// A Vec3 comes back by value through the platform's hidden return pointer: a
// real host function returning one, called through its slot type.
TEST(HostServices, CombineReturnsAVec3ByValue) {
  StandInHost host;
  const kiv::Vec3 base = {1.5, -2.25, 1e300}, offset = {0.25, 0.5, -1e300};
  const kiv::Vec3 sum =
      reinterpret_cast<kiv::HostCombineFn>(host.services()[kiv::kSlotCombine])(&base, &offset);
  EXPECT_EQ(sum.x, 1.75);
  EXPECT_EQ(sum.y, -1.75);
  EXPECT_EQ(sum.z, 0.0);
  EXPECT_EQ(reinterpret_cast<kiv::HostAdjustFn>(host.services()[kiv::kSlotAdjust])(0.1f),
            static_cast<double>(0.1f));
}

}  // namespace
}  // namespace kivtest
