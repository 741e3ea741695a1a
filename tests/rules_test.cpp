// The table of rules: its identifiers are sound and stay unique, and its
// contract rules are exactly validate's checks.
#include "host/report/rules.h"

#include <gtest/gtest.h>

#include <cctype>
#include <set>
#include <string>

#include "host/validate/contract.h"

namespace kivtest {
namespace {

using kivhost::Rule;
using kivhost::RuleScope;

bool isName(const std::string& name) {
  if (name.empty() || name.front() == '-' || name.back() == '-') return false;
  for (const char c : name) {
    if (!(std::islower(static_cast<unsigned char>(c)) != 0 ||
          std::isdigit(static_cast<unsigned char>(c)) != 0 || c == '-')) {
      return false;
    }
  }
  return true;
}

// Codes are a letter of the rule's scope and three digits, numbered in the
// table's order within each letter; names are lower-case words joined by
// '-'; neither is given twice, and a code is never a name.
TEST(Rules, CodesAndNamesAreUniqueAndWellFormed) {
  std::set<std::string> seen;
  int next[3] = {1, 1, 1};
  for (const Rule* r = kivhost::rulesBegin(); r != kivhost::rulesEnd(); ++r) {
    const std::string code = r->code;
    SCOPED_TRACE(code);
    ASSERT_EQ(code.size(), 4u);
    const char letter = r->scope() == RuleScope::kConfiguration ? 'C'
                        : r->scope() == RuleScope::kSession     ? 'S'
                                                                : 'V';
    EXPECT_EQ(code[0], letter);
    int& expected = next[static_cast<int>(r->scope())];
    EXPECT_EQ(std::stoi(code.substr(1)), expected++);
    EXPECT_TRUE(isName(r->name)) << r->name;
    EXPECT_TRUE(seen.insert(code).second);
    EXPECT_TRUE(seen.insert(r->name).second) << r->name;
    EXPECT_EQ(&kivhost::ruleOf(r->id), r);
    EXPECT_EQ(kivhost::findRule(code), r);
    EXPECT_EQ(kivhost::findRule(r->name), r);
    EXPECT_NE(std::string(r->summary), "");
    EXPECT_NE(std::string(r->explanation), "");
    // The examples differ; only a rule about size has none.
    const bool sized =
        r->id == kivhost::RuleId::kSessionTooLarge || r->id == kivhost::RuleId::kSessionLineTooLong;
    EXPECT_EQ(r->wrong.empty(), sized);
    EXPECT_EQ(r->right.empty(), sized);
    if (!sized) {
      EXPECT_NE(r->wrong, r->right);
    }
  }
  EXPECT_EQ(kivhost::findRule("c037"), kivhost::findRule("duplicate-name"));
  EXPECT_EQ(kivhost::findRule("duplicate"), nullptr);
  EXPECT_EQ(kivhost::ruleTag(kivhost::RuleId::kDuplicateName), "[C037 duplicate-name]");
}

// Each contract check of validate is a rule of its name, and each contract
// rule a check of this build; the checks of the Win32 build's binary
// interface are rules in every build.
TEST(Rules, ContractRulesAreValidatesChecks) {
  std::set<std::string> checks;
  for (const kivhost::ContractCheck& check : kivhost::contractChecks()) {
    checks.insert(check.name);
    const Rule* rule = kivhost::findRule(check.name);
    ASSERT_NE(rule, nullptr) << check.name;
    EXPECT_EQ(rule->scope(), RuleScope::kContract) << check.name;
  }
  std::set<std::string> rules;
  for (const Rule* r = kivhost::rulesBegin(); r != kivhost::rulesEnd(); ++r) {
    if (r->scope() == RuleScope::kContract) rules.insert(r->name);
  }
#if !defined(_WIN32)
  for (const char* win32Only : {"calling-convention", "stack-alignment", "x87-precision"}) {
    EXPECT_EQ(checks.count(win32Only), 0u) << win32Only;
    checks.insert(win32Only);
  }
#endif
  EXPECT_EQ(rules, checks);
}

}  // namespace
}  // namespace kivtest
