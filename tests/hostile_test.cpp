// Hostile input: files and hosts that no careful user or host would produce.
// Each has a defined result, and none may crash the module (this suite also
// runs under AddressSanitizer and valgrind). Cases shown elsewhere are not
// repeated here: the largest counts, z values without a defined truncation and
// the unterminated object name (camera_test), empty service slots and DLLInit
// before DLLInitPrivate (boundary_test).
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "test_support.h"

namespace kivtest {
namespace {

using kiv::Vec3;
using kivhost::ServiceCall;

constexpr char kConfigFile[] = "modules\\KivCam.txt";

class Hostile : public ModuleTest {
 protected:
  void SetUp() override {
    ModuleTest::SetUp();
    const kiv::GenericFunction* services = host().services();
    contractServices_.assign(services, services + kiv::kHostServiceCount);
  }
  // Unloads the module and loads it again, and gives the host its first
  // answers and service table back: the next case starts from module load.
  void freshModule() {
    hosted_.plugin.reset();
    std::string problem;
    ASSERT_TRUE(hosted_.load(modulePath(), &problem)) << problem;
    host().clearRecords();
    host().script() = kivhost::HostScript();
    std::copy(contractServices_.begin(), contractServices_.end(), host().services());
  }
  // Initialises the module with contents as its configuration file, even
  // when contents is empty.
  std::int32_t initWith(const std::string& contents) {
    host().addFile(kConfigFile, contents);
    return host().initModule(exports(), 7);
  }
  // The HostAdjust arguments of a frame for an object at reference 0, or an
  // empty list when the object went to the fallback.
  std::vector<double> adjusted(const std::string& name) {
    if (!placed(name)) return {};
    std::vector<double> values;
    for (const ServiceCall& call : host().callsTo(kiv::kSlotAdjust))
      values.push_back(call.reals[0]);
    return values;
  }
  // The module took every "num_" and "posi" entry and declined every other.
  void expectAnswersByKeyword() {
    for (const kivhost::Delivery& d : host().deliveries()) {
      const bool taken = d.keyword == kiv::kKeywordCount || d.keyword == kiv::kKeywordPositions;
      EXPECT_EQ(d.answer, taken ? 1 : 0) << kivhost::fourCCText(d.keyword);
    }
  }

  std::vector<kiv::GenericFunction> contractServices_;
};

TEST_F(Hostile, EmptyFileLeavesTheTableEmpty) {
  EXPECT_EQ(initWith(""), 1);
  EXPECT_EQ(host().callsTo(kiv::kSlotFileProcess).size(), 1u);
  EXPECT_TRUE(host().deliveries().empty());
  EXPECT_FALSE(placed(""));
}

// Bytes of every value, NULs and line ends among them, with a few keyword lines
// mixed in so that the module is handed entries made of garbage.
TEST_F(Hostile, BinaryGarbageIsTakenWithoutHarm) {
  std::string garbage;
  std::uint32_t state = 12345;
  for (int i = 0; i < 1 << 16; ++i) {
    state = state * 1103515245u + 12345u;
    garbage += static_cast<char>(state >> 23);
    if (i % 4096 == 0) garbage += i % 8192 == 0 ? "\nnum_: 3\n" : "\nposi:\n";
  }
  EXPECT_EQ(initWith(garbage), 1);
  EXPECT_GT(host().deliveries().size(), 8u);
  expectAnswersByKeyword();
  const Vec3 zero = {0, 0, 0};
  Vec3 position;
  host().setObject("anything", 0.0f);
  const std::int32_t answer = host().computeFrame(&zero, &zero, &position).answer;
  EXPECT_TRUE(answer == 1 || answer == kivhost::kFallbackAnswer) << answer;
}

// A file of 10 MB, most of it one name: the name is cut to 47 bytes and found by
// its cut form, and the records behind it stay aligned.
TEST_F(Hostile, TenMegabyteFileIsTakenInWhole) {
  const std::string longName(std::size_t{10} * 1024 * 1024, 'q');
  EXPECT_EQ(initWith("num_: 2\nposi:\n" + longName + " 1 2 3\n Tail 4 5 6\n"), 1);
  EXPECT_EQ(adjusted(std::string(47, 'q')), (std::vector<double>{1, 2}));
  EXPECT_EQ(adjusted("Tail"), (std::vector<double>{4, 5}));
  EXPECT_TRUE(adjusted(std::string(46, 'q')).empty());
}

TEST_F(Hostile, NamesLongerThanTheFieldAreCutTo47Bytes) {
  const std::string name200 = std::string(100, 'a') + std::string(100, 'b');
  EXPECT_EQ(initWith("num_: 2\nposi:\n \"" + name200 + "\" 1 2 3\n" + name200 + "x 4 5 6\n"), 1);
  ASSERT_EQ(host().diagnostics().size(), 2u);
  EXPECT_NE(host().diagnostics()[0].message.find("text of 200 bytes cut to 47"), std::string::npos)
      << host().diagnostics()[0].message;
  // Both cut to the same 47 bytes: the first of them wins.
  EXPECT_EQ(adjusted(name200.substr(0, 47)), (std::vector<double>{1, 2}));
  EXPECT_TRUE(adjusted(name200.substr(0, 46)).empty());
}

// The host drops the rest of a line whose quote is not closed; the records
// behind it move up, and the entry no record reaches stays empty.
TEST_F(Hostile, UnterminatedQuoteDropsTheRestOfItsLine) {
  EXPECT_EQ(initWith("num_: 2\nposi:\n \"Red Car 1 2 3\n Blue 4 5 6\n"), 1);
  EXPECT_TRUE(adjusted("Red Car").empty());
  EXPECT_TRUE(adjusted("\"Red Car").empty());
  EXPECT_EQ(adjusted("Blue"), (std::vector<double>{4, 5}));
  EXPECT_EQ(adjusted(""), (std::vector<double>{0, 0})) << "the second entry is never read";
}

// Counts that are not a usable int32: each leaves a table that was empty empty,
// the keyword is still taken, and a following "posi" reads nothing or an
// entry made of its first record only.
TEST_F(Hostile, CountsThatAreNotUsable) {
  const struct {
    const char* count;
    bool readsRecord;  // whether the count that results is 1 or more
  } cases[] = {
      {"-1", false},  {"-2147483648", false}, {"2147483648", false}, {"99999999999", false},
      {"1e3", false}, {"0x10", false},        {"\"3\"", false},      {"", false},
      {"+1", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.count);
    freshModule();
    EXPECT_EQ(initWith(std::string("num_: ") + c.count + "\nposi:\n A 1 2 3\n"), 1);
    expectAnswersByKeyword();
    EXPECT_EQ(!adjusted("A").empty(), c.readsRecord);
  }
}

// Not-a-number and infinite x and y reach HostAdjust as the float they round
// to; the placement is made all the same.
TEST_F(Hostile, NonFiniteCoordinatesPassThrough) {
  EXPECT_EQ(initWith("num_: 2\nposi:\n A nan inf 0\n B -inf 1e300 0\n"), 1);
  const std::vector<double> a = adjusted("A");
  ASSERT_EQ(a.size(), 2u);
  EXPECT_TRUE(std::isnan(a[0]));
  EXPECT_EQ(a[1], INFINITY);
  EXPECT_EQ(adjusted("B"), (std::vector<double>{-INFINITY, INFINITY}))
      << "1e300 rounds to an infinite float";
}

// A host whose every read answers 0 and stores nothing: the count stays what it
// was, and so does every field of the records already read.
TEST_F(Hostile, ReadsThatAllFailChangeNothing) {
  host().script().readsFail = true;
  EXPECT_EQ(initWith("num_: 2\nposi:\n A 1 2 3\n B 4 5 6\n"), 1);
  expectAnswersByKeyword();
  EXPECT_TRUE(adjusted("A").empty());
  EXPECT_TRUE(adjusted("").empty()) << "the count stayed 0: no zeroed entry either";

  freshModule();
  EXPECT_EQ(initWith("num_: 2\nposi:\n A 1 2 3\n B 4 5 6\n"), 1);
  host().script().readsFail = true;
  EXPECT_EQ(kivhost::deliverEntry(host(), kiv::kKeywordCount, "5"), 1);
  EXPECT_EQ(kivhost::deliverEntry(host(), kiv::kKeywordPositions, "C 7 8 9 D 1 1 1"), 1);
  host().script().readsFail = false;
  EXPECT_EQ(adjusted("A"), (std::vector<double>{1, 2}));
  EXPECT_EQ(adjusted("B"), (std::vector<double>{4, 5}));
  EXPECT_TRUE(adjusted("C").empty());
  EXPECT_TRUE(adjusted("").empty()) << "the count stayed 2";
}

// A host without reader services: the reads answer 0 through the empty slots,
// so the table keeps the count it could read and entries no record filled.
TEST_F(Hostile, EmptyReaderSlots) {
  const struct {
    std::vector<int> empty;
    bool emptyNamePlaced;  // the table has room, its entries unnamed
  } cases[] = {{{kiv::kSlotReadInteger}, false},
               {{kiv::kSlotReadText, kiv::kSlotReadReal}, true},
               {{kiv::kSlotReadInteger, kiv::kSlotReadText, kiv::kSlotReadReal}, false}};
  for (const auto& c : cases) {
    freshModule();
    for (int slot : c.empty) host().services()[slot] = nullptr;
    EXPECT_EQ(initWith("num_: 2\nposi:\n A 1 2 3\n B 4 5 6\n"), 1);
    EXPECT_TRUE(adjusted("A").empty());
    EXPECT_EQ(!adjusted("").empty(), c.emptyNamePlaced);
  }
}

}  // namespace
}  // namespace kivtest
