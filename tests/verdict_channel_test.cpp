// How the parent reads a check's channel: only sealed records of this run, in
// sequence, with an outcome of this check whose count of calls is the count
// of call records the parent received, make a verdict. Anything a module
// could send without the run's secret, or by replaying, reordering or
// changing the host's records, makes none.
#include "host/validate/verdict_channel.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The records as a child sends them: its calls, then an outcome.
std::string stream(const std::string& secret, const std::vector<std::string>& bodies) {
  std::string text;
  std::uint64_t seq = 0;
  for (const std::string& body : bodies) text += kivhost::sealRecord(secret, seq++, body);
  return text;
}

std::string outcome(const std::string& check, const std::string& kind, const std::string& calls) {
  std::string text = "CHECK " + check + "\n" + kind + "\n";
  if (!calls.empty()) text += "calls " + calls + "\n";
  return text + "seen " + kivhost::escapeLine("a text\nof two lines") + "\n";
}

const std::vector<std::string> kCalls = {"CALL 0 ", "CALL 1 loading the module", "CALL 1 ",
                                         "CALL 2 DLLInit", "CALL 2 "};

std::vector<std::string> with(std::vector<std::string> bodies, const std::string& last) {
  bodies.push_back(last);
  return bodies;
}

TEST(VerdictChannel, OnlySealedRecordsOfThisRunInSequenceMakeAVerdict) {
  const std::string secret = kivhost::makeSecret();
  const std::string genuine = stream(secret, with(kCalls, outcome("keys", "PASS", "2")));
  std::string changed = genuine;
  changed.replace(changed.find("PASS"), 4, "FAIL");
  const std::string lines = stream(secret, kCalls);
  const std::string second = lines.substr(lines.find('\n') + 1);
  const struct {
    const char* what;
    std::string stream;
    bool authentic;
    bool written;
  } cases[] = {
      {"the records as sent", genuine, true, true},
      {"a bare word", "PASS\n", false, false},
      {"a bare word after the host's records", lines + "PASS\n", false, false},
      {"another run's secret",
       stream(kivhost::makeSecret(), with(kCalls, outcome("keys", "PASS", "2"))), false, false},
      {"a record changed after it was sealed", changed, false, false},
      {"a record sent twice",
       lines + second + kivhost::sealRecord(secret, 5, outcome("keys", "PASS", "2")), false, false},
      {"records out of order", second + lines, false, false},
      {"a record cut short", genuine.substr(0, genuine.size() - 1), false, false},
      {"a record after the outcome", genuine + kivhost::sealRecord(secret, 6, "CALL 2 "), false,
       false},
      {"another check's record", stream(secret, with(kCalls, outcome("placement", "PASS", "2"))),
       true, false},
      // The whole name, not a prefix: placement-alias's record is not placement's.
      {"a record of a check whose name starts with this one's",
       stream(secret, with(kCalls, outcome("keys-more", "PASS", "2"))), true, false},
      {"a verdict that is neither PASS nor FAIL",
       stream(secret, with(kCalls, outcome("keys", "GOOD", "2"))), true, false},
      {"no count of calls", stream(secret, with(kCalls, outcome("keys", "PASS", ""))), true, false},
      {"a count other than the calls the parent saw",
       stream(secret, with(kCalls, outcome("keys", "PASS", "3"))), true, false},
      {"a call record whose count skips one",
       stream(secret, {"CALL 0 ", "CALL 2 DLLInit", outcome("keys", "PASS", "2")}), false, false},
  };
  for (const auto& c : cases) {
    const kivhost::ChildVerdict verdict = kivhost::parseVerdict(c.stream, secret, "keys");
    EXPECT_EQ(verdict.authentic, c.authentic) << c.what;
    EXPECT_EQ(verdict.written, c.written) << c.what;
  }
  const kivhost::ChildVerdict verdict = kivhost::parseVerdict(genuine, secret, "keys");
  EXPECT_EQ(verdict.kind, "PASS");
  EXPECT_EQ(verdict.calls, 2);
  EXPECT_TRUE(verdict.entered);
  EXPECT_EQ(verdict.seen, "a text\nof two lines");
  // A whole outcome of a check that never called into the module is
  // written, but not entered: the parent does not take it as a pass.
  const kivhost::ChildVerdict idle = kivhost::parseVerdict(
      stream(secret, {"CALL 0 ", outcome("keys", "PASS", "0")}), secret, "keys");
  EXPECT_TRUE(idle.written);
  EXPECT_FALSE(idle.entered);
  // Two runs' secrets differ.
  EXPECT_NE(kivhost::makeSecret(), kivhost::makeSecret());
}

// A process that ended in a call: the call under way and the fault recorded
// in it, a path with backslashes kept.
TEST(VerdictChannel, TheCallUnderWayAndItsFault) {
  const std::string secret = kivhost::makeSecret();
  const std::string fault = "read\t0x20\t0x1439\tC:\\mods\\Cam.dll\t0x1439";
  const kivhost::ChildVerdict verdict = kivhost::parseVerdict(
      stream(secret, with(kCalls, "CALL 3 CamComputeFrame (callback slot 24)")) +
          kivhost::sealRecord(secret, 6, "FAULT " + fault),
      secret, "keys");
  EXPECT_TRUE(verdict.authentic);
  EXPECT_FALSE(verdict.written);
  EXPECT_EQ(verdict.call, "CamComputeFrame (callback slot 24)");
  EXPECT_EQ(verdict.fault, fault);
  EXPECT_EQ(verdict.calls, 3);
}

}  // namespace
