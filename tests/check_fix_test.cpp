// check --fix: the certain fix-its applied until none is left, never a
// guessed one; the change as a unified diff; the file written beside and
// renamed over, or left as it was with the reason.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "host/check/check_command.h"
#include "host/check/config_check.h"
#include "host/check/config_fix.h"
#include "host/report/output_file.h"
#include "host/report/rules.h"
#include "tests/check_files.h"

namespace kivtest {
namespace {

using kivhost::FixCertainty;
using kivhost::Rule;

// Whether check still finds a certain fix-it in text.
bool certainFixLeft(const std::string& text) {
  const kivhost::ConfigCheck check = kivhost::checkConfiguration(text, "f.txt");
  return std::any_of(
      check.diagnostics.begin(), check.diagnostics.end(), [](const kivhost::Diagnostic& d) {
        return !d.fixIts.empty() && kivhost::ruleOf(d.rule).fix == FixCertainty::kCertain;
      });
}

// Over the table: a certain rule's wrong example is fixed into its mended
// form; a guessed rule's wrong example keeps that rule's finding.
TEST(CheckFix, CertainFixesMendTheExamplesAndGuessesAreNeverApplied) {
  for (const Rule* r = kivhost::rulesBegin(); r != kivhost::rulesEnd(); ++r) {
    if (r->scope() != kivhost::RuleScope::kConfiguration || r->wrong.empty() ||
        r->fix == FixCertainty::kNoFix) {
      continue;
    }
    SCOPED_TRACE(r->name);
    const kivhost::ConfigFix fixed = kivhost::fixConfiguration(r->wrong, "f.txt");
    EXPECT_TRUE(fixed.settled);
    if (r->fix == FixCertainty::kCertain) {
      EXPECT_EQ(fixed.text, r->right);
      ASSERT_FALSE(fixed.applied.empty());
      EXPECT_EQ(fixed.applied[0].rule, r->id);
      continue;
    }
    for (const kivhost::Diagnostic& d : fixed.applied) EXPECT_NE(d.rule, r->id);
    const kivhost::ConfigCheck left = kivhost::checkConfiguration(fixed.text, "f.txt");
    EXPECT_TRUE(std::any_of(left.diagnostics.begin(), left.diagnostics.end(),
                            [&](const kivhost::Diagnostic& d) { return d.rule == r->id; }));
  }
}

// Every fixture reaches a fixed point: no certain fix-it is left, and fixing
// the result changes nothing.
TEST(CheckFix, EveryFixtureReachesAFixedPoint) {
  for (const auto& entry : std::filesystem::directory_iterator(checkData(""))) {
    if (entry.path().extension() != ".txt") continue;
    SCOPED_TRACE(entry.path().filename().string());
    const kivhost::ConfigFix once = kivhost::fixConfiguration(readFile(entry.path().string()), "f");
    EXPECT_TRUE(once.settled);
    EXPECT_FALSE(certainFixLeft(once.text));
    const kivhost::ConfigFix twice = kivhost::fixConfiguration(once.text, "f");
    EXPECT_TRUE(twice.applied.empty());
    EXPECT_EQ(twice.text, once.text);
  }
}

TEST(CheckFix, UnifiedDiff) {
  const struct {
    const char* before;
    const char* after;
    const char* diff;
  } cases[] = {
      {"a\n", "a\n", ""},
      {"1\n2\n3\n4\n5\n6\n7\n8\n9\n10\n11\n12\n", "1\nX\n3\n4\n5\n6\n7\n8\n9\n10\nY\n12\n",
       "--- f\n+++ f\n@@ -1,5 +1,5 @@\n 1\n-2\n+X\n 3\n 4\n 5\n@@ -8,5 +8,5 @@\n 8\n 9\n 10\n"
       "-11\n+Y\n 12\n"},
      {"1\n2\n3\n4\n5\n6\n7\n8\n", "1\nX\n3\n4\n5\n6\n7\nY\n",
       "--- f\n+++ f\n@@ -1,8 +1,8 @@\n 1\n-2\n+X\n 3\n 4\n 5\n 6\n 7\n-8\n+Y\n"},
      {"a\nb", "a\nc",
       "--- f\n+++ f\n@@ -1,2 +1,2 @@\n a\n-b\n\\ No newline at end of file\n+c\n"
       "\\ No newline at end of file\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(kivhost::unifiedDiff(c.before, c.after, "f"), c.diff);
}

struct CommandRun {
  int status;
  std::string out;
  std::string err;
};

CommandRun runCheck(const kivhost::Arguments& args, const std::string& input = "") {
  std::istringstream in(input);
  std::ostringstream out, err;
  const int status = kivhost::checkCommand(args, in, out, err);
  return {status, out.str(), err.str()};
}

class CheckFixFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = std::filesystem::temp_directory_path() /
              ("kivcam-fix-" + std::to_string(std::random_device()()));
    std::filesystem::create_directories(folder_);
  }
  void TearDown() override {
    std::error_code ignored;
    std::filesystem::permissions(folder_, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ignored);
    std::filesystem::remove_all(folder_, ignored);
  }
  std::string write(const std::string& name, const std::string& text) {
    std::string path = (folder_ / name).string();
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }
  std::filesystem::path folder_;
};

const char kSlip[] = "num_: 1\nposi:\n    Red Car 0.0 1.2 -0.35\n";
const char kMended[] = "num_: 1\nposi:\n    \"Red Car\" 0.0 1.2 -0.35\n";

// The file written, its mode kept; a link followed, the link left a link;
// --diff and a second --fix write nothing.
TEST_F(CheckFixFiles, WritesTheFileKeepingItsModeAndFollowsALink) {
  const std::string file = write("KivCam.txt", kSlip);
#if !defined(_WIN32)
  std::filesystem::permissions(file, std::filesystem::perms(0640));
#endif
  const CommandRun diff = runCheck({"--diff", file});
  EXPECT_EQ(diff.status, kivhost::kExitOk);
  EXPECT_EQ(diff.out, "--- " + file + "\n+++ " + file +
                          "\n@@ -1,3 +1,3 @@\n num_: 1\n posi:\n-    Red Car 0.0 1.2 -0.35\n"
                          "+    \"Red Car\" 0.0 1.2 -0.35\n");
  EXPECT_EQ(readFile(file), kSlip);

  const CommandRun fix = runCheck({"--fix", file});
  EXPECT_EQ(fix.status, kivhost::kExitOk) << fix.err;
  EXPECT_EQ(fix.out.rfind(file + ":3:5: fixed: the name of record 1 is 'Red'", 0), 0u) << fix.out;
  EXPECT_NE(fix.out.find(file + ": 1 fix applied\n" + file + ": no problems"), std::string::npos)
      << fix.out;
  EXPECT_EQ(readFile(file), kMended);
#if !defined(_WIN32)
  EXPECT_EQ(std::filesystem::status(file).permissions(), std::filesystem::perms(0640));
#endif
  const CommandRun again = runCheck({"--fix", file});
  EXPECT_NE(again.out.find(": 0 fixes applied"), std::string::npos) << again.out;
  EXPECT_EQ(readFile(file), kMended);

#if !defined(_WIN32)  // links, as Windows makes them, are the output file's tests' own
  std::filesystem::create_directory(folder_ / "real");
  const std::string target = write("real/KivCam.txt", kSlip);
  const std::filesystem::path link = folder_ / "link.txt";
  std::filesystem::create_symlink(target, link);
  EXPECT_EQ(runCheck({"--fix", link.string()}).status, kivhost::kExitOk);
  EXPECT_TRUE(std::filesystem::is_symlink(link));
  EXPECT_EQ(readFile(target), kMended);
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder_ / "real")) {
    names.push_back(entry.path().filename().string());
  }
  EXPECT_EQ(names, std::vector<std::string>{"KivCam.txt"});  // nothing left beside it
#endif
}

// Standard input: the fixed text on standard output, the report on standard
// error.
TEST_F(CheckFixFiles, StandardInputGoesToStandardOutput) {
  const CommandRun run = runCheck({"--fix", "-"}, kSlip);
  EXPECT_EQ(run.status, kivhost::kExitOk);
  EXPECT_EQ(run.out, kMended);
  EXPECT_NE(run.err.find("<stdin>: 1 fix applied"), std::string::npos) << run.err;
}

// What is refused, each leaving the file as it was: --fix or --diff with
// --watch, a read-only file, a file changed between its check and the
// rename.
TEST_F(CheckFixFiles, RefusalsLeaveTheFileAsItWas) {
  const std::string file = write("KivCam.txt", kSlip);
  for (const char* option : {"--fix", "--diff"}) {
    const CommandRun run = runCheck({option, "--watch", file});
    EXPECT_EQ(run.status, kivhost::kExitUsage);
    EXPECT_NE(run.err.find("cannot go with --watch: fixes are never applied behind your back"),
              std::string::npos)
        << run.err;
  }
  EXPECT_EQ(runCheck({"--fix", "--json", "-"}, kSlip).status, kivhost::kExitUsage);

  std::filesystem::permissions(file, std::filesystem::perms(0444));
  const CommandRun readOnly = runCheck({"--fix", file});
  EXPECT_EQ(readOnly.status, kivhost::kExitUsage);
  EXPECT_EQ(readOnly.err,
            "kivcam-host check: " + file + " is read-only: not fixed; it is as it was\n");
  EXPECT_EQ(readFile(file), kSlip);
  std::filesystem::permissions(file, std::filesystem::perms(0644));

  // Saved by another program after it was read: the new text is not written.
  std::string problem;
  EXPECT_FALSE(kivhost::replaceReadFile(file, kMended, "what was read before",
                                        "the fixed "
                                        "configuration",
                                        &problem));
  EXPECT_EQ(problem, file + " changed since it was read: not written");
  EXPECT_EQ(readFile(file), kSlip);
  EXPECT_TRUE(kivhost::replaceReadFile(file, kMended, kSlip, "the fixed configuration", &problem));
  EXPECT_EQ(readFile(file), kMended);
}

}  // namespace
}  // namespace kivtest
