// The table of rules: its identifiers are sound and stay unique, its
// contract rules are exactly validate's checks, and its examples raise what
// they say.
#include "host/report/rules.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "host/check/config_check.h"
#include "host/program/explain_command.h"
#include "host/run/session.h"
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
    // The examples differ; only a rule about size, and one whose finding
    // every small file raises as a slip instead, have none.
    const bool none = r->id == kivhost::RuleId::kSessionTooLarge ||
                      r->id == kivhost::RuleId::kSessionLineTooLong ||
                      r->id == kivhost::RuleId::kMoreValues;
    EXPECT_EQ(r->wrong.empty(), none);
    EXPECT_EQ(r->right.empty(), none);
    if (!none) {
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

// The findings an example raises: a configuration's as check makes them, a
// session's as run's reader does.
std::vector<kivhost::Diagnostic> findingsOf(const Rule& rule, std::string_view example) {
  if (rule.scope() == RuleScope::kSession) {
    return kivhost::parseSession(example, "session.txt").diagnostics;
  }
  return kivhost::checkConfiguration(example, "KivCam.txt").diagnostics;
}

std::string listed(const std::vector<kivhost::Diagnostic>& findings) {
  std::string text;
  for (const kivhost::Diagnostic& d : findings) text += kivhost::formatDiagnostic(d) + "\n";
  return text;
}

// Every explanation's wrong example raises its rule, and its mended form
// raises nothing at all, so an explanation cannot drift from the code. A
// contract rule's examples are module code: its faulty module is in
// tests/broken (the test validate-NAME of each fault, with COVERAGE making
// sure every check has one).
TEST(Rules, EveryWrongExampleRaisesItsRuleAndItsMendedFormNothing) {
  for (const Rule* r = kivhost::rulesBegin(); r != kivhost::rulesEnd(); ++r) {
    if (r->scope() == RuleScope::kContract || r->wrong.empty()) continue;
    SCOPED_TRACE(r->name);
    const std::vector<kivhost::Diagnostic> wrong = findingsOf(*r, r->wrong);
    EXPECT_TRUE(std::any_of(wrong.begin(), wrong.end(), [&](const kivhost::Diagnostic& d) {
      return d.rule == r->id;
    })) << listed(wrong);
    const std::vector<kivhost::Diagnostic> right = findingsOf(*r, r->right);
    EXPECT_TRUE(right.empty()) << listed(right);
  }
}

const char* fixColumn(kivhost::FixCertainty fix) {
  switch (fix) {
    case kivhost::FixCertainty::kCertain:
      return "certain";
    case kivhost::FixCertainty::kGuess:
      return "a guess";
    case kivhost::FixCertainty::kNoFix:
      break;
  }
  return "none";
}

// The user guide's list of rules is the table's, row for row.
TEST(Rules, TheUserGuideListsEveryRuleAsTheTableHasIt) {
  std::ifstream file(KIVCAM_TEST_DATA_DIR "/../../docs/user-guide.md", std::ios::binary);
  ASSERT_TRUE(file) << "docs/user-guide.md";
  std::stringstream text;
  text << file.rdbuf();
  const std::string guide = text.str();
  const std::string begin = "<!-- rules: made from the table of rules";
  const std::size_t start = guide.find('\n', guide.find(begin)) + 1;
  const std::size_t end = guide.find("<!-- rules: end -->");
  ASSERT_NE(guide.find(begin), std::string::npos);
  ASSERT_NE(end, std::string::npos);
  std::string expected =
      "| code | name | severity | fix-it | what it says |\n|---|---|---|---|---|\n";
  for (const Rule* r = kivhost::rulesBegin(); r != kivhost::rulesEnd(); ++r) {
    std::string summary;
    for (const char c : std::string(r->summary))
      summary += c == '|' ? std::string("\\|") : std::string(1, c);
    std::string code = r->code;
    code[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(code[0])));
    for (const std::string& cell :
         {"<a id=\"" + code + "\"></a>" + r->code, "`" + std::string(r->name) + "`",
          std::string(kivhost::severityText(r->severity)), std::string(fixColumn(r->fix)),
          summary}) {
      expected += "| ";
      expected += cell;
      expected += " ";
    }
    expected += "|\n";
  }
  EXPECT_EQ(guide.substr(start, end - start), expected);
}

// explain: a rule by code or name; the list, as text and as JSON; a rule
// that is none a usage error naming the nearest.
TEST(Explain, ARuleTheListAndUsageErrors) {
  const auto explain = [](const kivhost::Arguments& args, std::string* out, std::string* err) {
    std::ostringstream o, e;
    const int status = kivhost::explainCommand(args, o, e);
    *out = o.str();
    *err = e.str();
    return status;
  };
  std::string out, err;
  ASSERT_EQ(explain({"c037"}, &out, &err), kivhost::kExitOk) << err;
  EXPECT_EQ(out.rfind("C037 duplicate-name: ", 0), 0u) << out;
  EXPECT_NE(out.find("\nwrong (configuration):\n    num_: 2\n"), std::string::npos) << out;
  std::string byName;
  ASSERT_EQ(explain({"duplicate-name"}, &byName, &err), kivhost::kExitOk);
  EXPECT_EQ(byName, out);

  ASSERT_EQ(explain({"--list"}, &out, &err), kivhost::kExitOk);
  EXPECT_EQ(static_cast<std::size_t>(std::count(out.begin(), out.end(), '\n')),
            kivhost::kRuleCount);
  ASSERT_EQ(explain({"--list", "--json"}, &out, &err), kivhost::kExitOk);
  const nlohmann::json list = nlohmann::json::parse(out);
  ASSERT_EQ(list.size(), kivhost::kRuleCount);
  EXPECT_EQ(list[0]["code"], "C001");
  EXPECT_EQ(list[0]["fix"], "certain");

  const struct {
    kivhost::Arguments args;
    const char* message;
  } usage[] = {
      {{"duplicat-name"}, "no rule 'duplicat-name'; did you mean duplicate-name?"},
      {{"C37"}, "no rule 'C37'; did you mean C037?"},
      {{"nothing-like-it-at-all"}, "no rule 'nothing-like-it-at-all' (try"},
      {{}, "name a rule"},
      {{"--list", "C001"}, "--list and RULE cannot be given together"},
  };
  for (const auto& u : usage) {
    EXPECT_EQ(explain(u.args, &out, &err), kivhost::kExitUsage) << u.message;
    EXPECT_NE(err.find(u.message), std::string::npos) << err;
  }
}

}  // namespace
}  // namespace kivtest
