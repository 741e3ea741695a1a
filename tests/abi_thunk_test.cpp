// The checking thunk on its own: arguments and results pass unchanged, the
// stack is where the setup says, each binary-interface fault is seen and
// named, sticky flags are not taken for faults, calls nest, and (Win32) a
// fault ends only the call. The callees are small functions of this program,
// the faulty ones written out in assembly.
#include "host/module/abi_thunk.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace kivtest {
namespace {

using kivhost::AbiRule;
using kivhost::AbiViolation;

#if defined(_WIN32)
#define ABI_TEST_NAME(name) "_" #name
#else
#define ABI_TEST_NAME(name) #name
#endif

extern "C" {
void KIV_CDECL abiSetsDirectionFlag();
void KIV_CDECL abiChangesMxcsrRounding();
void KIV_CDECL abiClobbersFirstScratchSaved();  // ESI / R12
void KIV_CDECL abiClobbersFramePointer();       // EBP / RBP
#if defined(__i386__)
void KIV_CDECL abiPopsTwoArguments(std::int32_t, std::int32_t);
#endif
}

// clang-format off
#if defined(__i386__)
asm(R"(
  .text
  .globl )" ABI_TEST_NAME(abiSetsDirectionFlag) R"(
  .globl )" ABI_TEST_NAME(abiChangesMxcsrRounding) R"(
  .globl )" ABI_TEST_NAME(abiClobbersFirstScratchSaved) R"(
  .globl )" ABI_TEST_NAME(abiClobbersFramePointer) R"(
  .globl )" ABI_TEST_NAME(abiPopsTwoArguments) R"(
)" ABI_TEST_NAME(abiSetsDirectionFlag) R"(:
  std
  ret
)" ABI_TEST_NAME(abiChangesMxcsrRounding) R"(:
  subl $4, %esp
  stmxcsr (%esp)
  orl $0x6000, (%esp)
  ldmxcsr (%esp)
  addl $4, %esp
  ret
)" ABI_TEST_NAME(abiClobbersFirstScratchSaved) R"(:
  movl $1, %esi
  ret
)" ABI_TEST_NAME(abiClobbersFramePointer) R"(:
  movl $2, %ebp
  ret
)" ABI_TEST_NAME(abiPopsTwoArguments) R"(:
  ret $8
)");
#else
asm(R"(
  .text
  .globl abiSetsDirectionFlag, abiChangesMxcsrRounding
  .globl abiClobbersFirstScratchSaved, abiClobbersFramePointer
  .hidden abiSetsDirectionFlag, abiChangesMxcsrRounding
  .hidden abiClobbersFirstScratchSaved, abiClobbersFramePointer
abiSetsDirectionFlag:
  std
  ret
abiChangesMxcsrRounding:
  subq $8, %rsp
  stmxcsr (%rsp)
  orl $0x6000, (%rsp)
  ldmxcsr (%rsp)
  addq $8, %rsp
  ret
abiClobbersFirstScratchSaved:
  movq $1, %r12
  ret
abiClobbersFramePointer:
  movq $2, %rbp
  ret
)");
#endif
// clang-format on

std::int32_t KIV_CDECL weighted(std::int32_t a, std::int32_t b, std::int32_t c, std::int32_t d) {
  return a + 2 * b + 3 * c + 4 * d;
}

const char* KIV_CDECL second(const char*, const char* b) {
  return b;
}

#if defined(__i386__)
// Where the first argument lies, modulo 16: the stack pointer at the call.
std::int32_t KIV_CDECL argumentAlignment(std::int32_t first) {
  volatile std::int32_t* const where = &first;
  return static_cast<std::int32_t>(reinterpret_cast<std::uintptr_t>(where) % 16);
}
#endif

// Arithmetic that sets MXCSR's sticky inexact flag, which a callee may.
std::int32_t KIV_CDECL inexactDivision() {
  volatile float one = 1.0f, three = 3.0f;
  const float third = one / three;
  return third > 0.3f ? 1 : 0;
}

// A callback that calls another through the thunk, as DLLInit has the host
// deliver keywords to CamReadKeyword.
std::int32_t KIV_CDECL outerCall(std::int32_t value) {
  kivhost::callModule<void (*)()>("inner",
                                  reinterpret_cast<kiv::GenericFunction>(&abiClobbersFramePointer));
  return value + 1;
}

template <typename Fn>
kiv::GenericFunction generic(Fn fn) {
  return reinterpret_cast<kiv::GenericFunction>(fn);
}

class AbiThunk : public ::testing::Test {
 protected:
  void SetUp() override {
    kivhost::setAbiCallSetup({});
    kivhost::clearAbiViolations();
  }
  void TearDown() override {
    kivhost::setAbiCallSetup({});
    kivhost::clearAbiViolations();
  }
  static const std::vector<AbiViolation>& violations() { return kivhost::abiViolations(); }
};

TEST_F(AbiThunk, PassesArgumentsAndResultsUnchanged) {
  using WeightedFn = std::int32_t (*)(std::int32_t, std::int32_t, std::int32_t, std::int32_t);
  EXPECT_EQ((kivhost::callModule<WeightedFn>("weighted", generic(&weighted), 1, 10, 100, 1000)),
            1 + 20 + 300 + 4000);
  EXPECT_EQ((kivhost::callModule<WeightedFn>("weighted", generic(&weighted), -7, 0, 0, -1)), -11);
  const char* a = "a";
  const char* b = "b";
  using SecondFn = const char* (*)(const char*, const char*);
  EXPECT_EQ((kivhost::callModule<SecondFn>("second", generic(&second), a, b)), b);
  using CountFn = std::int32_t (*)();
  EXPECT_EQ(kivhost::callModule<CountFn>("inexact", generic(&inexactDivision)), 1);
  // Arithmetic's sticky flags are no fault.
  EXPECT_TRUE(violations().empty()) << violations().front().what;
}

#if defined(__i386__)
// Natively the stack is always 16-byte aligned and the first argument is in a
// register: the offset is a Win32 matter.
TEST_F(AbiThunk, CallsAtTheStackOffsetOfTheSetup) {
  using AlignFn = std::int32_t (*)(std::int32_t);
  for (const int offset : {0, 4, 8, 12}) {
    kivhost::setAbiCallSetup({offset, 0, false});
    EXPECT_EQ(kivhost::callModule<AlignFn>("align", generic(&argumentAlignment), 0), offset);
  }
  EXPECT_TRUE(violations().empty());
}
#endif

TEST_F(AbiThunk, NamesEachFault) {
  const struct {
    const char* name;
    kiv::GenericFunction function;
    int arguments;
    AbiRule rule;
    const char* said;
  } cases[] = {
    {"SetsDF", generic(&abiSetsDirectionFlag), 0, AbiRule::kControlState,
     "SetsDF returned with the direction flag set: clear it (cld)"},
    {"Rounding", generic(&abiChangesMxcsrRounding), 0, AbiRule::kControlState,
     "Rounding left MXCSR changed, from 0x"},
#if defined(__i386__)
    {"Clobber", generic(&abiClobbersFirstScratchSaved), 0, AbiRule::kCalleeSaved,
     "Clobber changed ESI (0x5EED0B02 at the call, 0x00000001 after it)"},
    {"Frame", generic(&abiClobbersFramePointer), 0, AbiRule::kCalleeSaved,
     "Frame changed EBP (0x5EED0B04 at the call, 0x00000002 after it)"},
    {"DLLInit", generic(&abiPopsTwoArguments), 2, AbiRule::kStackBalance,
     "DLLInit must use the C calling convention (cdecl): it removed 8 bytes of arguments"},
#else
    {"Clobber", generic(&abiClobbersFirstScratchSaved), 0, AbiRule::kCalleeSaved,
     "Clobber changed R12 (0x5EED00000000B003 at the call, 0x0000000000000001 after it)"},
    {"Frame", generic(&abiClobbersFramePointer), 0, AbiRule::kCalleeSaved,
     "Frame changed RBP (0x5EED00000000B002 at the call, 0x0000000000000002 after it)"},
#endif
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    kivhost::clearAbiViolations();
    const std::uintptr_t words[2] = {5, 6};
    kivhost::callThroughThunk(c.name, c.function, words, c.arguments);
    ASSERT_EQ(violations().size(), 1u);
    EXPECT_EQ(violations()[0].rule, c.rule);
    EXPECT_EQ(violations()[0].function, c.name);
    EXPECT_NE(violations()[0].what.find(c.said), std::string::npos) << violations()[0].what;
  }
  // The host's own state came back after each: a clean call sees nothing.
  kivhost::clearAbiViolations();
  using CountFn = std::int32_t (*)();
  EXPECT_EQ(kivhost::callModule<CountFn>("inexact", generic(&inexactDivision)), 1);
  EXPECT_TRUE(violations().empty());
}

TEST_F(AbiThunk, NestedCallsAreCheckedApart) {
  using OuterFn = std::int32_t (*)(std::int32_t);
  EXPECT_EQ(kivhost::callModule<OuterFn>("outer", generic(&outerCall), 41), 42);
  ASSERT_EQ(violations().size(), 1u);
  EXPECT_EQ(violations()[0].function, "inner");
  EXPECT_EQ(violations()[0].rule, AbiRule::kCalleeSaved);
}

TEST_F(AbiThunk, LeavesTheCallersControlWordWhateverTheCallUsed) {
  std::uint16_t before = 0, after = 0;
  asm volatile("fnstcw %0" : "=m"(before));
  kivhost::setAbiCallSetup({0, kivhost::kX87Single, false});
  using CountFn = std::int32_t (*)();
  kivhost::callModule<CountFn>("inexact", generic(&inexactDivision));
  asm volatile("fnstcw %0" : "=m"(after));
  EXPECT_EQ(before, after);
  EXPECT_TRUE(violations().empty());
}

#if defined(_WIN32)
volatile std::uintptr_t nowhere = 0;

std::int32_t KIV_CDECL writesThroughNull() {
  *reinterpret_cast<volatile std::int32_t*>(nowhere) = 1;
  return 7;
}

TEST_F(AbiThunk, RecoversFromAFaultOfTheCalledModule) {
  kivhost::setAbiCallSetup({4, kivhost::kX87Double, true});
  using CountFn = std::int32_t (*)();
  kivhost::callModule<CountFn>("writesThroughNull", generic(&writesThroughNull));
  ASSERT_EQ(violations().size(), 1u);
  EXPECT_EQ(violations()[0].rule, AbiRule::kFault);
  EXPECT_EQ(violations()[0].what, "exception 0xC0000005");
  EXPECT_EQ(violations()[0].stackOffset, 4);
  // The host goes on as before.
  kivhost::clearAbiViolations();
  EXPECT_EQ(kivhost::callModule<CountFn>("inexact", generic(&inexactDivision)), 1);
  EXPECT_TRUE(violations().empty());
}
#endif

}  // namespace
}  // namespace kivtest
