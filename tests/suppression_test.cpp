// Suppression comments: "# kivcam-host: allow RULE" allows that rule's
// warnings on its line and the next, and nothing else; what is written amiss,
// names an error rule or allows nothing is a finding of its own.
#include <gtest/gtest.h>

#include <string>

#include "host/check/config_check.h"

namespace kivtest {
namespace {

// The findings of text, one "LINE:COL CODE" each, in file order.
std::string findings(const std::string& text, const kivhost::FindingLimit& limit = {}) {
  std::string out;
  for (const kivhost::Diagnostic& d :
       kivhost::checkConfiguration(text, "f.txt", false, limit).diagnostics) {
    out += (out.empty() ? "" : " ") + std::to_string(d.line) + ":" + std::to_string(d.column) +
           " " + kivhost::ruleOf(d.rule).code;
  }
  return out;
}

TEST(Suppression, AllowsOnlyTheWarningsItNamesOnItsLineAndTheNext) {
  const std::string records = "posi:\n  Car 0 1 2\n";
  const struct {
    std::string text;
    const char* findings;
  } cases[] = {
      // The warning alone: value left over.
      {"num_: 1 2\n" + records, "1:9 C022"},
      // On its line, by name or by code; on the line before.
      {"num_: 1 2  # kivcam-host: allow value-left-over\n" + records, ""},
      {"num_: 1 2  ; kivcam-host: allow C022\n" + records, ""},
      {"# kivcam-host: allow name-cut, value-left-over\nnum_: 1 2\n" + records, "1:22 C050"},
      // Two lines before, or another rule: the warning stays, the
      // suppression allows nothing.
      {"# kivcam-host: allow value-left-over\n\nnum_: 1 2\n" + records, "1:22 C050 3:9 C022"},
      {"num_: 1 2  # kivcam-host: allow outlier\n" + records, "1:9 C022 1:33 C050"},
      // An error is never allowed: the suppression of its rule is an error.
      {"num_: 2\nposi:\n  Car 0 1 2\n  Car 0 1 2  # kivcam-host: allow duplicate-name\n",
       "4:3 C037 4:35 C052"},
      // Written amiss.
      {"num_: 1 2  # kivcam-host: alow value-left-over\n" + records, "1:9 C022 1:27 C051"},
      {"num_: 1 2  # kivcam-host: allow\n" + records, "1:9 C022 1:32 C051"},
      {"num_: 1 2  # kivcam-host: allow value-leftover\n" + records, "1:9 C022 1:33 C051"},
      {"num_: 1 2  # kivcam-host: allow S003\n" + records, "1:9 C022 1:33 C051"},
      // Not a suppression: in quoted text, or in a comment's prose.
      {"num_: 1\nposi:\n  \"# kivcam-host: allow x\" 0 1 2\n", ""},
      {"num_: 1 2  # see kivcam-host: allow value-left-over\n" + records, "1:9 C022"},
  };
  for (const auto& c : cases) EXPECT_EQ(findings(c.text), c.findings) << c.text;
}

// A warning allowed is neither kept nor counted, under a limit and with
// --werror too; the did-you-mean names the rule meant.
TEST(Suppression, AllowedWarningsAreNotCountedAndATypoNamesTheRuleMeant) {
  const std::string text = "num_: 1 2  # kivcam-host: allow value-left-over\nposi:\n  Car 0 1 2\n";
  kivhost::ConfigCheck check = kivhost::checkConfiguration(text, "f.txt", false, {20, true, true});
  kivhost::warningsAsErrors(&check);
  EXPECT_EQ(check.errors + check.warnings, 0);
  const kivhost::ConfigCheck typo = kivhost::checkConfiguration(
      "num_: 1 2  # kivcam-host: allow value-leftover\nposi:\n  Car 0 1 2\n", "f.txt");
  ASSERT_EQ(typo.diagnostics.size(), 2u);
  EXPECT_EQ(typo.diagnostics[1].message,
            "malformed suppression: no rule 'value-leftover'; did you mean value-left-over?");
}

}  // namespace
}  // namespace kivtest
