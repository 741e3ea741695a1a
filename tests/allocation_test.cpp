// A placed frame allocates nothing: neither the module nor (with its recording
// off) the stand-in host. The program interposes the C allocator, which the
// module (calloc, free) and operator new both reach, and counts every
// allocation made while a frame runs. Native, unsanitized builds only: the
// sanitizers bring allocators of their own.
#include <malloc.h>

#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "test_support.h"

// glibc's own allocator entry points, behind the counting ones below.
// NOLINTBEGIN(bugprone-reserved-identifier)
extern "C" {
void* __libc_malloc(std::size_t size);
void* __libc_calloc(std::size_t count, std::size_t size);
void* __libc_realloc(void* block, std::size_t size);
void* __libc_memalign(std::size_t alignment, std::size_t size);
}
// NOLINTEND(bugprone-reserved-identifier)

namespace {
// Allocations since the program started, and of them those made with calloc
// and realloc (the module's allocators; the host's containers use operator
// new). Not atomic: the test has one thread.
std::size_t allocations = 0;
std::size_t callocs = 0;
std::size_t reallocs = 0;
std::size_t bytesAskedByCallocAndRealloc = 0;
// calloc answers null for this many bytes or more, as when memory runs out;
// realloc fills the room it adds with garbage, as it may.
std::size_t callocFailsFrom = SIZE_MAX;
constexpr unsigned char kGarbage = 0xA5;
}  // namespace

// The program's own definitions come first in symbol lookup, so the module
// loaded with dlopen calls these too. Each counts, then hands over to glibc.
extern "C" {
void* malloc(std::size_t size) {
  ++allocations;
  return __libc_malloc(size);
}
void* calloc(std::size_t count, std::size_t size) {
  ++allocations;
  ++callocs;
  bytesAskedByCallocAndRealloc += count * size;
  if (size != 0 && count >= callocFailsFrom / size) return nullptr;
  return __libc_calloc(count, size);
}
void* realloc(void* block, std::size_t size) {
  ++allocations;
  ++reallocs;
  bytesAskedByCallocAndRealloc += size;
  const std::size_t held = block != nullptr ? malloc_usable_size(block) : 0;
  void* moved = __libc_realloc(block, size);
  if (moved != nullptr && size > held) {
    std::memset(static_cast<unsigned char*>(moved) + held, kGarbage, size - held);
  }
  return moved;
}
void* aligned_alloc(std::size_t alignment, std::size_t size) {
  ++allocations;
  return __libc_memalign(alignment, size);
}
void* memalign(std::size_t alignment, std::size_t size) {
  ++allocations;
  return __libc_memalign(alignment, size);
}
int posix_memalign(void** block, std::size_t alignment, std::size_t size) {
  ++allocations;
  *block = __libc_memalign(alignment, size);
  return *block != nullptr ? 0 : 12;  // ENOMEM
}
}

namespace kivtest {
namespace {

class Allocation : public ModuleTest {};

// The counter sees the module's calloc and the program's operator new, so that
// a count of 0 below means something.
TEST_F(Allocation, CounterSeesTheModuleAndOperatorNew) {
  const std::size_t before = allocations;
  auto block = std::make_unique<int>(1);
  EXPECT_GT(allocations, before) << "operator new";
  init();
  const std::size_t callocsBefore = callocs;
  kivhost::deliverEntry(host(), kiv::kKeywordCount, "4");
  EXPECT_GT(callocs, callocsBefore) << "the table's room and its index are the module's callocs";
}

// A count repeated (a file may say num_ many times) keeps the table as it is:
// the module allocates nothing for it, and the entries stay found.
TEST_F(Allocation, TheSameCountAgainKeepsTheTable) {
  init(kivhost::configText({{"First", 1, 2, 3}, {"Second", 4, 5, -6}}));
  const std::size_t before = callocs + reallocs;
  EXPECT_EQ(kivhost::deliverEntry(host(), kiv::kKeywordCount, "2"), 1);
  EXPECT_EQ(callocs + reallocs, before);
  EXPECT_TRUE(placed("First"));
  EXPECT_TRUE(placed("Second"));
}

TEST_F(Allocation, FramesAllocateNothing) {
  init(kivhost::configText({{"First", 1, 2, 3}, {"Second", 4, 5, -6}, {"Last", 7, 8, 9}}));
  host().setRecording(false);
  const kiv::Vec3 base = {1, 2, 3}, reference = {0.5, 0.25, 0};
  kiv::Vec3 position = {};
  for (const char* name : {"Last", "First", "Missing", ""}) {
    host().setObject(name, 45.0f);
    host().computeFrame(&base, &reference, &position);  // warm: nothing lazy left
    const std::size_t before = allocations;
    for (int i = 0; i < 100; ++i) host().computeFrame(&base, &reference, &position);
    EXPECT_EQ(allocations, before) << name;
  }
  const std::size_t before = allocations;
  host().keyDown(75);
  EXPECT_EQ(allocations, before) << "a key press";
}

// Keywords delivered after DLLInit change the table; the first frame after them
// builds the index anew, in room taken when the keyword was read, so that the
// frame still allocates nothing and sees the change.
TEST_F(Allocation, AFrameAfterLateKeywordsAllocatesNothing) {
  init(kivhost::configText({{"First", 1, 2, 3}, {"Second", 4, 5, -6}}));
  const kiv::Vec3 base = {1, 2, 3}, reference = {0.5, 0.25, 0};
  kiv::Vec3 position = {};
  const struct {
    kiv::FourCC keyword;
    const char* values;
    const char* name;  // viewed in the first frame after the entry
    bool found;
  } steps[] = {
      {kiv::kKeywordCount, "300", "", true},  // grown: the room moves
      {kiv::kKeywordPositions, "First 1 1 1 Third 2 2 2", "Third", true},
      {kiv::kKeywordCount, "1", "Third", false},
      {kiv::kKeywordCount, "2", "", true},
      {kiv::kKeywordPositions, "A 1 1 1 B 2 2 2", "B", true},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(std::string(kivhost::fourCCText(step.keyword)) + " " + step.values);
    EXPECT_EQ(kivhost::deliverEntry(host(), step.keyword, step.values), 1);
    host().setRecording(false);
    host().setObject(step.name, 45.0f);
    const std::size_t before = allocations;
    host().computeFrame(&base, &reference, &position);
    EXPECT_EQ(allocations, before) << "the first frame";
    host().setRecording(true);
    EXPECT_EQ(placed(step.name), step.found);
  }
}

// Files of a few hundred "num_" lines whose counts alternate or climb: the
// module's allocations stay a few per growth of half the table, and the bytes
// they ask for a small multiple of the largest table's room, as for a file
// that names that count once.
TEST_F(Allocation, CountsThatAlternateOrClimbAllocateABoundedAmount) {
  std::string alternating, climbing, falling;
  for (int i = 0; i < 200; ++i) alternating += i % 2 == 0 ? "num_: 1\n" : "num_: 100000\n";
  for (int n = 1; n <= 3000; ++n) climbing += "num_: " + std::to_string(n) + "\n";
  for (int n = 3000; n >= 1; --n) falling += "num_: " + std::to_string(n) + "\n";
  const struct {
    const char* what;
    std::string config;
    double largest;
  } cases[] = {
      {"alternating 1 and 100000", alternating + "posi:\n", 100000},
      {"1 to 3000", climbing + "posi:\n", 3000},
      {"3000 down to 1", falling + "posi:\n", 3000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string problem;
    ASSERT_TRUE(hosted_.load(modulePath(), &problem)) << problem;
    host().setRecording(false);
    const std::size_t calls = callocs + reallocs;
    const std::size_t bytes = bytesAskedByCallocAndRealloc;
    init(c.config);
    // Table and index (72 + 16 bytes an entry) for each growth by half, and
    // their fitting once the file is read.
    const double growths = std::ceil(std::log(c.largest) / std::log(1.5));
    EXPECT_LE(static_cast<double>(callocs + reallocs - calls), 2 * growths + 6);
    EXPECT_LE(static_cast<double>(bytesAskedByCallocAndRealloc - bytes), 6 * 88 * c.largest);
  }
}

// When calloc cannot give the room a growth asks for, the table grows in place
// with realloc (whose new room holds garbage until zeroed), and the index falls
// back to one key an entry, or to the plain scan: the entries kept, the new
// ones empty at 0, 0, 0, and every lookup the same.
TEST_F(Allocation, TheTableGrowsWhereCallocFails) {
  const struct {
    const char* what;
    std::size_t failsFrom;  // bytes; the grown table is 216,000, its index 48,000
  } cases[] = {
      {"no failure", SIZE_MAX},
      {"the table's second block", 100000},
      {"and the index", 20000},
      {"and the keys", 1000},
  };
  struct View {
    const char* name;
    bool found;
    kiv::Vec3 at;
  };
  const auto expectViews = [&](std::initializer_list<View> views) {
    for (const View& v : views) {
      SCOPED_TRACE(v.name);
      const kiv::Vec3 zero = {0, 0, 0};
      kiv::Vec3 position = {-1, -1, -1};
      host().clearRecords();
      view(v.name, 0.0f, zero, zero, &position);
      EXPECT_EQ(host().callsTo(kiv::kSlotFallback).empty(), v.found);
      if (!v.found) continue;
      EXPECT_EQ(position.x, v.at.x);
      EXPECT_EQ(position.y, v.at.y);
      EXPECT_EQ(position.z, v.at.z);
    }
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string problem;
    ASSERT_TRUE(hosted_.load(modulePath(), &problem)) << problem;
    init("num_: 2\nposi:\n A 1 2 3\n B 4 5 6\n");
    callocFailsFrom = c.failsFrom;
    const std::size_t reallocsBefore = reallocs;
    EXPECT_EQ(kivhost::deliverEntry(host(), kiv::kKeywordCount, "3000"), 1);
    EXPECT_EQ(reallocs - reallocsBefore, c.failsFrom < 216000 ? 1u : 0u) << "grown in place";
    // The first empty entry is the first of the new room.
    expectViews({{"A", true, {1, 2, 3}}, {"B", true, {4, 5, 6}}, {"", true, {0, 0, 0}}});
    EXPECT_EQ(kivhost::deliverEntry(host(), kiv::kKeywordCount, "1"), 1);
    EXPECT_EQ(kivhost::deliverEntry(host(), kiv::kKeywordCount, "2999"), 1);
    callocFailsFrom = SIZE_MAX;
    expectViews({{"A", true, {1, 2, 3}}, {"B", false, {}}, {"", true, {0, 0, 0}}});
  }
}

// Once the file has been read the module holds the room its last count needs:
// what a larger count took before goes back to the heap (glibc's own count of
// the bytes in use, mmapped blocks included).
TEST_F(Allocation, TheRoomIsFittedToTheLastCountOnceTheFileIsRead) {
  const auto bytesInUse = [] {
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
  };
  const std::size_t before = bytesInUse();
  init("num_: 100000\nnum_: 3000\nnum_: 10\nposi:\n A 1 2 3\n");
  EXPECT_LT(bytesInUse() - before, 256u * 1024) << "a table of 100000 entries is 7.2 MB";
  EXPECT_TRUE(placed("A"));
}

}  // namespace
}  // namespace kivtest
