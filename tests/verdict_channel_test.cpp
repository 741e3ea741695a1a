// How the parent reads a check's record from the verdict channel: only a
// whole record of this run and this check, its checksum right, is a verdict.
// Anything a module could write without the run's secret, or by changing a
// line of a record after it was summed, is none.
#include "host/validate/verdict_channel.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// A record as the child writes it at the end of a check.
std::string finalRecord(const std::string& secret, const std::string& check,
                        const std::string& kind, const std::string& calls) {
  std::string text = kivhost::kRecordMark + secret + " CHECK " + check + "\n" + kind + "\n";
  if (!calls.empty()) text += "calls " + calls + "\n";
  text += "seen " + kivhost::escapeLine("a text\nof two lines") + "\n";
  return text + "sum " + kivhost::recordSum(secret, text) + "\n";
}

TEST(VerdictChannel, OnlyAWholeSummedRecordOfThisRunAndCheckIsAVerdict) {
  const std::string secret = kivhost::makeSecret();
  const std::string genuine = finalRecord(secret, "keys", "PASS", "3");
  std::string tampered = genuine;
  tampered.replace(tampered.find("PASS"), 4, "FAIL");
  std::string resummed = genuine;  // the sum made without the secret
  resummed.replace(resummed.rfind("sum ") + 4, std::string::npos,
                   kivhost::recordSum("", genuine.substr(0, genuine.rfind("sum "))) + "\n");
  const struct {
    const char* what;
    std::string record;
    bool authentic;
    bool written;
  } cases[] = {
      {"the record as written", genuine, true, true},
      {"a bare word", "PASS\n", false, false},
      {"another run's secret", finalRecord(kivhost::makeSecret(), "keys", "PASS", "3"), false,
       false},
      {"no secret at all", finalRecord("", "keys", "PASS", "3"), false, false},
      {"a line changed after the sum", tampered, true, false},
      {"a sum made without the secret", resummed, true, false},
      {"no sum", genuine.substr(0, genuine.rfind("sum ")), true, false},
      {"another check's record", finalRecord(secret, "placement", "PASS", "3"), true, false},
      {"a verdict that is neither PASS nor FAIL", finalRecord(secret, "keys", "GOOD", "3"), true,
       false},
      {"no count of calls", finalRecord(secret, "keys", "PASS", ""), true, false},
  };
  for (const auto& c : cases) {
    const kivhost::ChildVerdict verdict = kivhost::parseVerdict(c.record, secret, "keys");
    EXPECT_EQ(verdict.authentic, c.authentic) << c.what;
    EXPECT_EQ(verdict.written, c.written) << c.what;
  }
  const kivhost::ChildVerdict verdict = kivhost::parseVerdict(genuine, secret, "keys");
  EXPECT_EQ(verdict.kind, "PASS");
  EXPECT_EQ(verdict.calls, 3);
  EXPECT_TRUE(verdict.entered);
  EXPECT_EQ(verdict.seen, "a text\nof two lines");
  // A whole record of a check that never called into the module is written,
  // but not entered: the parent does not take it as a pass.
  const kivhost::ChildVerdict idle =
      kivhost::parseVerdict(finalRecord(secret, "keys", "PASS", "0"), secret, "keys");
  EXPECT_TRUE(idle.written);
  EXPECT_FALSE(idle.entered);
  // Two runs' secrets differ.
  EXPECT_NE(kivhost::makeSecret(), kivhost::makeSecret());
}

}  // namespace
