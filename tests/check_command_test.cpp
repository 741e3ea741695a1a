// kivcam-host check as a command: the finding limit, then the command's exit
// status, summary and JSON.
#include "host/check/check_command.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "host/check/config_check.h"
#include "host/report/diagnostic_output.h"
#include "host/report/rules.h"
#include "tests/check_files.h"

namespace kivtest {
namespace {

using kivhost::Severity;

// What one call of the command leaves behind: its return value and the full text of both streams,
// as plain strings a test can compare exactly.
struct CommandRun {
  int status;
  std::string out;
  std::string err;
};

// Calls checkCommand in the test's own process, with string streams in place of standard output
// and error, so the two texts can be checked apart.
CommandRun runCheck(const kivhost::Arguments& args) {
  std::ostringstream out, err;
  const int status = kivhost::checkCommand(args, out, err);
  return {status, out.str(), err.str()};
}

std::string lastLine(const std::string& text) {
  // Trailing newlines are skipped first: in "a\nbc\n" end is 3, start is 1, and substr(2, 2) gives
  // "bc". With no earlier newline start is npos, and the unsigned end - start wraps to end + 1,
  // the whole line's length. Empty text gives an empty string.
  const std::size_t end = text.find_last_not_of('\n');
  const std::size_t start = text.rfind('\n', end);
  return text.substr(start == std::string::npos ? 0 : start + 1, end - start);
}

// A file of some 40,000 findings of every kind, in one posi and out of file
// order as they are made: reader errors (bad reals), syntax errors (lone
// quotes) whose records the count then misses, warnings (declined
// keywords), and duplicates, which are found only at the end.
std::string floodOfFindings() {
  std::string text = "num_: 30000\nposi:\n";
  for (int i = 0; i < 30000; ++i) {
    // Tested before the remainders of 3, since 999, 1999 and 2999 leave 0, 1 and 2: it takes 30
    // lines, 10 from each other kind, all with the one name 'dup'.
    if (i % 1000 == 999) {
      text += "  dup 1 2 3\n";
    } else if (i % 3 == 0) {
      text += "  n" + std::to_string(i) + " x 1 2\n";
    } else if (i % 3 == 1) {
      text += "  \"q" + std::to_string(i) + " 1 2 3\n";
    } else {
      text += "  m" + std::to_string(i) + " 1 2 3\n";
    }
  }
  // "ab", one digit and "x" make the four bytes that a keyword entry needs before its ':', so
  // these lines are read as unknown keywords and not as more values of posi.
  for (int i = 0; i < 5000; ++i) text += "ab" + std::to_string(i % 10) + "x: 1\n";
  return text;
}

// Under a limit, the findings kept are exactly the first of the whole list
// (those shown), never more than kMaxKeptFindings, and the counts stay exact.
TEST(Check, FindingLimitKeepsTheFirstAndCountsTheRest) {
  const std::string text = floodOfFindings();
  const kivhost::ConfigCheck all = kivhost::checkConfiguration(text, "flood.txt");
  // The whole list must be well past the cap, or the capped cases below would cut nothing off and
  // prove nothing.
  ASSERT_GT(all.diagnostics.size(), 2 * kivhost::kMaxKeptFindings);
  const struct {
    kivhost::FindingLimit limit;
    std::size_t kept;  // of the findings shown in the whole list
  } cases[] = {
      {{20, false, true}, 0},
      {{3, true, true}, 3},
      {{20, false, false}, 20},
      {{0, false, false}, 0},
      {{100000, false, true}, kivhost::kMaxKeptFindings},
  };
  for (const auto& c : cases) {
    const kivhost::FindingLimit& limit = c.limit;
    // Points into all.diagnostics, which stays unchanged for the whole test.
    std::vector<const kivhost::Diagnostic*> expected;
    std::size_t errors = 0;
    for (const kivhost::Diagnostic& d : all.diagnostics) {
      const bool error = d.severity == Severity::kError || limit.warningsAreErrors;
      if (!error && !limit.keepWarnings) continue;
      // Replays the limit on the whole list. The test comes before the push, so with maxErrors 3
      // and warnings as errors three findings go in and the fourth ends the loop. A maxErrors of 0
      // switches off both stops, the cap on kept findings included.
      if (limit.maxErrors > 0 && (errors == static_cast<std::size_t>(limit.maxErrors) ||
                                  expected.size() == kivhost::kMaxKeptFindings)) {
        break;
      }
      expected.push_back(&d);
      errors += error ? 1 : 0;
    }
    // A kept of 0 means that the row sets no number of its own; the comparison with expected still
    // runs.
    if (c.kept > 0) {
      EXPECT_EQ(limit.warningsAreErrors ? expected.size() : errors, c.kept);
    }
    const kivhost::ConfigCheck kept = kivhost::checkConfiguration(text, "flood.txt", false, limit);
    const std::string label = std::to_string(limit.maxErrors) + (limit.keepWarnings ? "" : " q");
    // Must stop the test on a mismatch, because the loop below indexes kept.diagnostics by the
    // size of expected.
    ASSERT_EQ(kept.diagnostics.size(), expected.size()) << label;
    for (std::size_t i = 0; i < expected.size(); ++i) {
      EXPECT_EQ(kivhost::formatDiagnostic(kept.diagnostics[i]),
                kivhost::formatDiagnostic(*expected[i]))
          << label << " #" << i;
    }
    // The totals cover everything found, so they must not change with the limit, even where it
    // drops warnings or treats them as errors.
    EXPECT_EQ(kept.errors, all.errors) << label;
    EXPECT_EQ(kept.warnings, all.warnings) << label;
    // Each finding is counted once, either as kept or in notKept; warnings left out by
    // keepWarnings belong to the latter.
    EXPECT_EQ(static_cast<std::size_t>(kept.errors + kept.warnings),
              kept.diagnostics.size() +
                  static_cast<std::size_t>(kept.notKept.errors + kept.notKept.warnings))
        << label;
  }

  // Shown: all that was kept when the cap on kept findings stopped them.
  const kivhost::ConfigCheck capped =
      kivhost::checkConfiguration(text, "flood.txt", false, {100000, false, true});
  const kivhost::ShownFindings shown =
      kivhost::shownFindings(capped.diagnostics, 100000, capped.notKept);
  EXPECT_EQ(shown.count, kivhost::kMaxKeptFindings);
  // rfind with position 0 can match only at the start, so this is a prefix test; the wording after
  // the last colon is left open.
  EXPECT_EQ(kivhost::notShownText("flood.txt", shown, 100000)
                .rfind("flood.txt: stopped after 10000 findings (at most 10000 are kept): ", 0),
            0u)
      << kivhost::notShownText("flood.txt", shown, 100000);
}

TEST(CheckCommand, ExitStatusAndSummary) {
  const std::string bad = checkData("misaligned.txt");
  const CommandRun errors = runCheck({bad});
  EXPECT_EQ(errors.status, kivhost::kExitFindings);
  // Each finding with its source line and caret, the fix-it under it, notes
  // with their own place.
  const std::string f = bad + ":";
  EXPECT_EQ(errors.out.substr(0, errors.out.rfind('\n', errors.out.size() - 2) + 1),
            f +
                "3:3: error: the name of record 1 is 'Red', and 'Car' after it is read as its x: "
                "a name with blanks needs double quotes, as in \"Red Car\" [C041 unquoted-name]\n"
                "    3 |   Red Car 1 2 3\n"
                "      |   ^~~~~~~\n"
                "      |   \"Red Car\"\n" +
                f +
                "4:12: note: as written, the camera reads the records after it out of step, "
                "and 1 value from here on is never read\n" +
                "    4 |   Blue 4 5 6\n"
                "      |            ^\n");
  EXPECT_EQ(lastLine(errors.out),
            bad + ": 1 error, 0 warnings; the camera's table holds 2 entries, 2 named");
  EXPECT_EQ(errors.err, "");

  const CommandRun warnings = runCheck({checkData("long-name.txt")});
  EXPECT_EQ(warnings.status, kivhost::kExitOk) << "warnings alone are no failure";
  EXPECT_NE(lastLine(warnings.out).find(": 0 errors, 1 warning;"), std::string::npos);

  const CommandRun clean = runCheck({checkData("good.txt")});
  EXPECT_EQ(clean.status, kivhost::kExitOk);
  EXPECT_EQ(clean.out,
            checkData("good.txt") + ": no problems; the camera's table holds 3 entries, 3 named\n");

  const CommandRun unnamed = runCheck({checkData("count-without-records.txt")});
  EXPECT_EQ(unnamed.status, kivhost::kExitFindings);
  EXPECT_NE(lastLine(unnamed.out).find("the camera's table holds 3 entries, 0 named"),
            std::string::npos)
      << unnamed.out;
}

TEST(CheckCommand, UsageErrorsAreOneLineOnStandardError) {
  // In turn: a file that does not exist, a misspelled option, no arguments at all, and a directory
  // given as the file.
  for (const kivhost::Arguments& args :
       {kivhost::Arguments{checkData("no-such-file.txt")}, kivhost::Arguments{"--jsn", "x.txt"},
        kivhost::Arguments{}, kivhost::Arguments{std::string(KIVCAM_TEST_DATA_DIR)}}) {
    const CommandRun run = runCheck(args);
    EXPECT_EQ(run.status, kivhost::kExitUsage);
    EXPECT_EQ(run.out, "");
    // Needed before the next check: for an empty string both find and size() - 1 give npos, and
    // the comparison would pass.
    ASSERT_FALSE(run.err.empty());
    // The first newline is also the last character, so the message is exactly one finished line.
    EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << run.err;
  }
}

// --werror makes the outlier warning an error, as it does every warning.
TEST(CheckCommand, WerrorMakesTheOutlierAnError) {
  const CommandRun run = runCheck({"--werror", checkData("outlier-sign.txt")});
  EXPECT_EQ(run.status, kivhost::kExitFindings);
  // Column 30 as shown: the two bytes of the e with its accent are one column.
  EXPECT_NE(run.out.find(":5:30: error: y of 'd' is -1.25, far outside the spread of the "
                         "others: the other 8 entries have y within 1..1.4; a wrong sign "
                         "(1.25)? [--werror] [C038 outlier]\n"),
            std::string::npos)
      << run.out;
}

// A fix-it that ends with a blank shows the text after it, so that the blank
// is seen; one among others on its line stands alone.
TEST(CheckCommand, AFixItOfABlankShowsWhereItGoes) {
  const CommandRun run = runCheck({checkData("count-glued.txt")});
  EXPECT_NE(run.out.find("    1 | num_:2\n      | ^~~~~~\n      | num_: 2\n"), std::string::npos)
      << run.out;
}

TEST(CheckCommand, JsonParsesBack) {
  const std::string file = checkData("not-finite.txt");
  const CommandRun run = runCheck({"--json", file});
  EXPECT_EQ(run.status, kivhost::kExitFindings);
  const nlohmann::json report = nlohmann::json::parse(run.out);
  EXPECT_EQ(report["file"], file);
  ASSERT_EQ(report["diagnostics"].size(), 4u);
  const nlohmann::json& first = report["diagnostics"][0];
  EXPECT_EQ(first["line"], 3);
  EXPECT_EQ(first["column"], 5);
  EXPECT_EQ(first["severity"], "error");
  EXPECT_EQ(first["rule"], "C048");
  EXPECT_EQ(first["rule_name"], "non-finite-coordinate");
  EXPECT_EQ(first["text"], file + ":3:5: error: " + first["message"].get<std::string>() +
                               " [C048 non-finite-coordinate]");
  EXPECT_EQ(report["summary"]["errors"], 4);
  EXPECT_EQ(report["summary"]["warnings"], 0);
  EXPECT_EQ(report["summary"]["table_entries"], 4);
}

TEST(CheckCommand, BundledExampleHasNoErrors) {
  const std::string example = std::string(KIVCAM_SOURCE_DIR) + "/examples/modules/KivCam.txt";
  const CommandRun run = runCheck({example});
  EXPECT_EQ(run.status, kivhost::kExitOk) << run.out;
  // Accepts either summary: if ": 0 errors" is present the expression is 0, which differs from
  // npos; otherwise ": no problems" must be found. Warnings in the example are thus allowed,
  // errors are not.
  EXPECT_NE(lastLine(run.out).find(": 0 errors") == std::string::npos
                ? lastLine(run.out).find(": no problems")
                : 0,
            std::string::npos)
      << run.out;
}

}  // namespace
}  // namespace kivtest

namespace kivtest {
namespace {

// check --sarif: the driver's rules are the table's; each finding shown is a
// result of its rule, its region in code points (the line's wide characters
// one column each), its notes related locations and its fix-its one fix.
TEST(CheckCommand, SarifLogHoldsTheRulesAndEachFindingShown) {
  const std::string log = (std::filesystem::temp_directory_path() /
                           ("kivcam-sarif-" + std::to_string(std::random_device()()) + ".sarif"))
                              .string();
  const CommandRun run =
      runCheck({"--sarif", log, checkData("wide-name.txt"), checkData("misaligned.txt")});
  EXPECT_EQ(run.status, kivhost::kExitFindings);
  const nlohmann::json sarif = nlohmann::json::parse(readFile(log));
  std::filesystem::remove(log);
  EXPECT_EQ(sarif["version"], "2.1.0");
  const nlohmann::json& sarifRun = sarif["runs"][0];
  EXPECT_EQ(sarifRun["columnKind"], "unicodeCodePoints");
  const nlohmann::json& rules = sarifRun["tool"]["driver"]["rules"];
  ASSERT_EQ(rules.size(), kivhost::kRuleCount);
  const kivhost::Rule& duplicate = kivhost::ruleOf(kivhost::RuleId::kDuplicateName);
  const nlohmann::json& rule = rules[static_cast<std::size_t>(kivhost::RuleId::kDuplicateName)];
  EXPECT_EQ(rule["id"], duplicate.code);
  EXPECT_EQ(rule["name"], duplicate.name);
  EXPECT_EQ(rule["defaultConfiguration"]["level"], "error");
  EXPECT_NE(rule["helpUri"].get<std::string>().find("user-guide.md#c037"), std::string::npos);

  const nlohmann::json& results = sarifRun["results"];
  ASSERT_EQ(results.size(), 2u);
  // "日本" x: byte column 12, display column 10, code point 8.
  const nlohmann::json& wide = results[0];
  EXPECT_EQ(wide["ruleId"], "C016");
  EXPECT_EQ(rules[wide["ruleIndex"].get<std::size_t>()]["id"], "C016");
  EXPECT_EQ(wide["level"], "error");
  const nlohmann::json& place = wide["locations"][0]["physicalLocation"];
  EXPECT_NE(place["artifactLocation"]["uri"].get<std::string>().find("/check/wide-name.txt"),
            std::string::npos);
  EXPECT_EQ(
      place["region"],
      nlohmann::json({{"startLine", 3}, {"endLine", 3}, {"startColumn", 8}, {"endColumn", 9}}));

  const nlohmann::json& name = results[1];
  EXPECT_EQ(name["ruleId"], "C041");
  EXPECT_EQ(name["relatedLocations"][0]["id"], 1);
  EXPECT_EQ(name["relatedLocations"][0]["physicalLocation"]["region"]["startLine"], 4);
  const nlohmann::json& replacement = name["fixes"][0]["artifactChanges"][0]["replacements"][0];
  EXPECT_EQ(replacement["insertedContent"]["text"], "\"Red Car\"");
  EXPECT_EQ(replacement["deletedRegion"]["startColumn"], 3);
  EXPECT_EQ(replacement["deletedRegion"]["endColumn"], 10);
}

}  // namespace
}  // namespace kivtest
