// kivcam-host validate's report and command line, in-process: the one encoding
// rule for texts from a module, the JSON and JUnit writers given hostile
// bytes, and the command-line errors that must stop before any check runs.
#include "host/validate/validate_report.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "host/text/utf8_text.h"
#include "host/validate/contract.h"
#include "host/validate/validate_command.h"
#include "host/validate/waivers.h"

namespace kivtest {
namespace {

using ::testing::HasSubstr;

// Whether text is well-formed UTF-8 throughout.
bool isUtf8(const std::string& text) {
  // The header has no increment because a character takes several bytes: the body steps by the
  // length that utf8SequenceLength found. A length of 0 marks a malformed sequence and has to
  // leave the loop at once, since adding 0 would never move i on.
  for (std::size_t i = 0; i < text.size();) {
    // The decoded character goes unused here; only the sequence length decides the answer.
    unsigned codePoint = 0;
    const std::size_t n = kivhost::utf8SequenceLength(text, i, &codePoint);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

TEST(Utf8Text, EachRuleOverItsCases) {
  struct Case {
    // One input and what each of the three encoders must make of it. They part ways on a newline,
    // for example: jsonSafeText keeps it for the JSON writer to escape, xmlSafeText gives "&#10;",
    // and lineSafeText gives the visible text "\x0A".
    std::string bytes, json, xml, line;
  };
  const Case cases[] = {
      {"plain", "plain", "plain", "plain"},
      {"caf\xC3\xA9 \xE6\x97\xA5", "caf\xC3\xA9 \xE6\x97\xA5", "caf\xC3\xA9 \xE6\x97\xA5",
       "caf\xC3\xA9 \xE6\x97\xA5"},
      {"\xFF\xFE", "\\xFF\\xFE", "\\xFF\\xFE", "\\xFF\\xFE"},
      // A character cut short, an overlong form, a surrogate: each byte escaped.
      {"a\xC3", "a\\xC3", "a\\xC3", "a\\xC3"},
      {"\xC0\xAF", "\\xC0\\xAF", "\\xC0\\xAF", "\\xC0\\xAF"},
      {"\xED\xA0\x80", "\\xED\\xA0\\x80", "\\xED\\xA0\\x80", "\\xED\\xA0\\x80"},
      // Controls: JSON escapes them itself, XML cannot hold them, a line must not.
      {std::string("a\0b\x1B[1m", 7), std::string("a\0b\x1B[1m", 7), "a\\x00b\\x1B[1m",
       "a\\x00b\\x1B[1m"},
      {"x\ny\tz", "x\ny\tz", "x&#10;y&#9;z", "x\\x0Ay\\x09z"},
      {"\xC2\x85", "\xC2\x85", "\xC2\x85", "\\xC2\\x85"},  // NEL, a C1 control
      {"<a & 'b'>\"", "<a & 'b'>\"", "&lt;a &amp; &apos;b&apos;&gt;&quot;", "<a & 'b'>\""},
      {"\xEF\xBF\xBE", "\xEF\xBF\xBE", "\\xEF\\xBF\\xBE", "\xEF\xBF\xBE"},  // U+FFFE
  };
  // All three encoders run on every row, so a new row has to state three results even where they
  // agree.
  for (const Case& c : cases) {
    EXPECT_EQ(kivhost::jsonSafeText(c.bytes), c.json) << c.bytes;
    EXPECT_EQ(kivhost::xmlSafeText(c.bytes), c.xml) << c.bytes;
    EXPECT_EQ(kivhost::lineSafeText(c.bytes), c.line) << c.bytes;
  }
  // With false as second argument a newline and a tab stay as they are, while a carriage return
  // still becomes "&#13;". An XML parser turns a literal carriage return into a newline, so only
  // the character reference survives reading. In an attribute, literal newlines and tabs would be
  // read as spaces, which is why the default form writes references for them too.
  EXPECT_EQ(kivhost::xmlSafeText("x\ny\tz\r", false), "x\ny\tz&#13;");
}

// A report as a hostile module leaves it: bytes that are not UTF-8 in the
// path, the information texts, the seen text and the output; markup; NUL.
kivhost::ValidationReport hostileReport() {
  kivhost::ValidationReport report;
  // The hex escape ends at E9 because "v" is no hex digit. The lone byte E9 is then followed by an
  // ASCII letter, so it is not UTF-8 and must come out as "\xE9".
  report.module = "mods/\xE9vil.so";
  // The information values are texts, the number included. The JSON test below expects "-7" to
  // turn into the number -7.
  report.information = {{"name", "\xFF\xFE name"}, {"number", "-7"}};
  kivhost::CheckReport failed;
  failed.name = "info-record";
  failed.summary = "summary";
  failed.status = kivhost::ContractStatus::kFailed;
  failed.expected = "PluginInfo.name: \"Kiv Camera DLL\"";
  // Written raw, this text would end a CDATA section and the failure element around it. The JUnit
  // test looks for its escaped form.
  failed.seen = "PluginInfo.name: \"\xFF\xFE ]]></failure> name\"";
  // The length 11 is given because a plain C string would end at the NUL: 4 bytes "nul ", the NUL,
  // 5 bytes " and " and the byte 80. The line "PASS forged" imitates a status line of the report.
  failed.output = {"PASS forged", std::string("nul \0 and \x80", 11)};
  // More lines than the two kept in output, so that the writers have to mention the rest: 9 - 2 =
  // 7.
  failed.outputLines = 9;
  kivhost::CheckReport crashed;
  crashed.name = "placement";
  crashed.status = kivhost::ContractStatus::kCrashed;
  crashed.expected = "a placed frame";
  crashed.seen = "crashed in CamComputeFrame (callback slot 24): exception 0xC0000005";
  kivhost::CheckReport skipped;
  skipped.name = "keys";
  skipped.status = kivhost::ContractStatus::kSkipped;
  skipped.seen = "needs exports to pass";
  kivhost::CheckReport passed;
  passed.name = "exports";
  passed.status = kivhost::ContractStatus::kPassed;
  // The order matters to the tests below, which pick checks by index: 1 is the failed one and 3
  // the skipped one. There is one check of each status, so every counter can be told apart.
  report.checks = {passed, failed, crashed, skipped};
  return report;
}

TEST(ValidateReport, JsonHoldsEveryHostileTextAsValidUtf8) {
  const std::string text = kivhost::reportJson(hostileReport());
  // Asserted before parsing: the JSON parser throws on malformed UTF-8, which would end the test
  // with a less telling message.
  ASSERT_TRUE(isUtf8(text));
  const nlohmann::json document = nlohmann::json::parse(text);
  EXPECT_EQ(document["module"], "mods/\\xE9vil.so");
  EXPECT_EQ(document["information"]["name"], "\\xFF\\xFE name");
  // Compared with an integer, so a value left as the text "-7" would not match.
  EXPECT_EQ(document["information"]["number"], -7);
  const nlohmann::json& info = document["checks"][1];
  EXPECT_EQ(info["status"], "FAIL");
  EXPECT_EQ(info["seen"], "PluginInfo.name: \"\\xFF\\xFE ]]></failure> name\"");
  // The NUL comes back as one byte, since JSON can escape it, while the byte 80 has become the
  // four characters "\x80". The length is therefore 4 + 1 + 5 + 4 = 14, against 11 in the report.
  EXPECT_EQ(info["output"][1], std::string("nul \0 and \\x80", 14));
  EXPECT_EQ(info["output_lines"], 9);
  // For a skipped check the report's seen text is written under "reason", and the key "seen" is
  // left out altogether.
  EXPECT_EQ(document["checks"][3]["reason"], "needs exports to pass");
  EXPECT_FALSE(document["checks"][3].contains("seen"));
  EXPECT_EQ(document["passed"], 1);
  // The crashed check counts as failed here; only JUnit keeps crashes apart, as errors.
  EXPECT_EQ(document["failed"], 2);
  EXPECT_EQ(document["skipped"], 1);
  EXPECT_EQ(document["verdict"],
            "1 passed, 2 failed, 1 skipped: the module breaks the host contract");
}

// A number fact that is not a whole number (a record forged on the channel)
// is shown as text, line-safe, in both reports; the report is still written.
TEST(ValidateReport, ANumberFactThatIsNotANumberIsShownAsText) {
  kivhost::ValidationReport report = hostileReport();
  // The texts are near misses of different kinds: letters, digits with a terminal sequence behind
  // them, twenty digits, which no 64-bit integer holds, and a blank before or after a digit. A
  // conversion that skips leading blanks or stops at the first odd character would let some of
  // them through as numbers.
  for (const char* forged : {"abc", "7\x1B[2J", "", "99999999999999999999", " 7", "7 "}) {
    // The trace is encoded as well, so a failing case prints its escape byte as text and does not
    // clear the terminal of whoever runs the test.
    SCOPED_TRACE(kivhost::lineSafeText(forged));
    // The whole list is replaced, not extended, which is why exactly one information line is
    // expected below.
    report.information = {{"number", forged}};
    const nlohmann::json document = nlohmann::json::parse(kivhost::reportJson(report));
    EXPECT_EQ(document["information"]["number"], kivhost::jsonSafeText(forged));
    const std::vector<std::string> lines = kivhost::informationLines(report);
    ASSERT_EQ(lines.size(), 1U);
    // The quotation marks tell a reader that this is text; the genuine number after the loop is
    // printed without them.
    EXPECT_EQ(lines[0], "  number:  \"" + kivhost::lineSafeText(forged) + "\"");
  }
  report.information = {{"number", "-7"}};
  EXPECT_EQ(kivhost::informationLines(report), std::vector<std::string>{"  number:  -7"});
}

TEST(ValidateReport, JunitEscapesEveryTextAndCountsByKind) {
  const std::string xml = kivhost::reportJunit(hostileReport());
  ASSERT_TRUE(isUtf8(xml));
  for (const char c : xml) {
    // Plain char may be signed. Without the cast the bytes of a multi-byte character would be
    // negative, fall below 0x20 and be taken for control bytes.
    const unsigned char u = static_cast<unsigned char>(c);
    // Newline is the one control byte allowed, since the writer uses it between lines; a raw tab
    // or carriage return fails too.
    ASSERT_TRUE(u >= 0x20 || u == '\n') << "a control byte in the XML: " << static_cast<int>(u);
  }
  // The two checks that JSON counts as failed are split here: info-record is the failure and
  // placement, which crashed, the error.
  EXPECT_THAT(xml, HasSubstr("tests=\"4\" failures=\"1\" errors=\"1\" skipped=\"1\""));
  EXPECT_THAT(xml, HasSubstr("<testsuite name=\"mods/\\xE9vil.so\""));
  EXPECT_THAT(xml, HasSubstr("<property name=\"name\" value=\"\\xFF\\xFE name\"/>"));
  // The module's text cannot close the element it is in.
  EXPECT_THAT(xml, HasSubstr("message=\"PluginInfo.name: &quot;\\xFF\\xFE ]]&gt;&lt;/failure&gt; "
                             "name&quot;\""));
  EXPECT_THAT(xml, HasSubstr("<error type=\"CRASHED\" message=\"crashed in CamComputeFrame"));
  EXPECT_THAT(xml, HasSubstr("<skipped message=\"needs exports to pass\"/>"));
  // The kept output lines are joined by real newlines, and the count of lines left out follows
  // them: 9 written less 2 kept gives 7.
  EXPECT_THAT(xml, HasSubstr("<system-out>PASS forged\nnul \\x00 and \\x80\n(7 more lines)\n"
                             "</system-out>"));
}

TEST(ValidateReport, TextLinesCannotBeForgedByTheModule) {
  kivhost::ValidationReport report;
  // A copy of the failed check, which keeps the fixture's outputLines of 9. The report beside it
  // is empty, so no waiver and no rerun line is expected among the check's lines.
  kivhost::CheckReport check = hostileReport().checks[1];
  // If the newline were printed as it is, the second half would stand on a line of its own and
  // read like the result of a passed check.
  check.seen = "one\nPASS forged";
  check.output = {"\x1B[2J cleared"};
  EXPECT_EQ(kivhost::checkLines(report, check),
            (std::vector<std::string>{"FAIL info-record (0.00 s)",
                                      "  expected: PluginInfo.name: \"Kiv Camera DLL\"",
                                      "  seen:     one\\x0APASS forged"}));
  // One line is kept now while outputLines is still 9, so 8 more are announced.
  EXPECT_EQ(kivhost::outputLines(check),
            (std::vector<std::string>{"  module output: \\x1B[2J cleared",
                                      "  module output: (8 more lines)"}));
}

// The status line gives the time the check's process ran, as JSON and JUnit
// do; a check that was not run has none, and its reason instead.
TEST(ValidateReport, StatusLineGivesTheTimeOfACheckThatRan) {
  using kivhost::ContractStatus;
  struct Case {
    ContractStatus status;
    double seconds;
    std::string line;
  };
  // Times are rounded to two decimals: 0.004 shows as 0.00 and 1.238 as 1.24. A skipped check
  // shows no time, not even a zero.
  const Case cases[] = {
      {ContractStatus::kPassed, 0.004, "PASS keys (0.00 s)"},
      {ContractStatus::kFailed, 1.238, "FAIL keys (1.24 s)"},
      {ContractStatus::kTimedOut, 30.01, "TIMEOUT keys (30.01 s)"},
      {ContractStatus::kSkipped, 0.0, "SKIPPED keys"},
  };
  for (const Case& c : cases) {
    kivhost::CheckReport check;
    check.name = "keys";
    check.status = c.status;
    check.seconds = c.seconds;
    // Set for every status, though only the skipped case reads it back, as the reason on the
    // second line.
    check.seen = "needs placement, which crashed in CamComputeFrame (callback slot 24)";
    const std::vector<std::string> lines = kivhost::checkLines(kivhost::ValidationReport(), check);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], c.line);
    if (c.status == ContractStatus::kSkipped) {
      EXPECT_EQ(lines.at(1), "  reason:   " + check.seen);
    }
  }
}

// Every check a check waits for is one of the registry's, and none waits for
// itself through the others: a cycle would leave validate waiting for ever.
TEST(ContractChecks, WhatEachWaitsForIsACheckAndNoneWaitsForItself) {
  // Gathers both kinds of prerequisite, the firstCallers list and the single optional after, into
  // one list. The vector is a copy, so adding to it leaves the registry's entry as it was.
  const auto waitsFor = [](const kivhost::ContractCheck& check) {
    std::vector<const char*> names = check.firstCallers;
    if (check.after != nullptr) names.push_back(check.after);
    return names;
  };
  for (const kivhost::ContractCheck& check : kivhost::contractChecks()) {
    // Serves as both the work list and the set of checks already visited. It starts with the check
    // itself and collects everything that check waits for, directly or through others.
    std::vector<const kivhost::ContractCheck*> reached = {&check};
    // The list grows while it is walked. An index stays valid when push_back moves the elements,
    // where an iterator would not, and size() is read again on each turn so that new entries are
    // visited too.
    for (std::size_t i = 0; i < reached.size(); ++i) {
      for (const char* name : waitsFor(*reached[i])) {
        const kivhost::ContractCheck* next = kivhost::findContractCheck(name);
        ASSERT_NE(next, nullptr) << check.name << " waits for " << name << ", no check";
        // The comparison is by address, so it relies on findContractCheck answering the very
        // elements that contractChecks() yields. Only a way back to the starting check is
        // reported; a cycle further along is reported when the outer loop starts from one of its
        // members.
        ASSERT_NE(next, &check) << check.name << " waits for itself through " << reached[i]->name;
        // Each check is added once. This is what ends the walk when the prerequisites hold a cycle
        // that does not pass through the starting check, and when two checks share a prerequisite.
        if (std::find(reached.begin(), reached.end(), next) == reached.end()) {
          reached.push_back(next);
        }
      }
    }
  }
}

// A failed check of KivCam's own rule (one with a hazard) is said as a risk to
// the module's results, and alone it leaves the host contract kept; crashed,
// it is a crash like any other.
TEST(ValidateReport, VerdictTellsOwnRulesFromTheHostContract) {
  using kivhost::ContractStatus;
  const char* const kHazard = "they depend on the x87 precision";
  struct Case {
    // The status of an ordinary check and of one that carries a hazard. The verdict depends on
    // which of the two went wrong, not just on how many: one failure each way gives "breaks the
    // host contract" for the first and "at risk" for the second.
    ContractStatus contract, own;
    bool allChecks;
    std::string verdict;
  };
  const Case cases[] = {
      {ContractStatus::kPassed, ContractStatus::kPassed, true,
       "2 passed, 0 failed, 0 skipped: the module keeps the host contract"},
      {ContractStatus::kPassed, ContractStatus::kFailed, true,
       "1 passed, 1 failed, 0 skipped: the module keeps the host contract, but its results are "
       "at risk: they depend on the x87 precision"},
      {ContractStatus::kPassed, ContractStatus::kFailed, false,
       "1 passed, 1 failed, 0 skipped: the module keeps the host contract in the checks run, but "
       "its results are at risk: they depend on the x87 precision"},
      {ContractStatus::kFailed, ContractStatus::kFailed, true,
       "0 passed, 2 failed, 0 skipped: the module breaks the host contract, and its results are "
       "at risk: they depend on the x87 precision"},
      {ContractStatus::kFailed, ContractStatus::kPassed, true,
       "1 passed, 1 failed, 0 skipped: the module breaks the host contract"},
      {ContractStatus::kPassed, ContractStatus::kCrashed, true,
       "1 passed, 1 failed, 0 skipped: the module breaks the host contract"},
      {ContractStatus::kPassed, ContractStatus::kSkipped, true,
       "1 passed, 0 failed, 1 skipped: the module breaks the host contract"},
  };
  for (const Case& c : cases) {
    kivhost::ValidationReport report;
    // When false, the verdict claims the contract only "in the checks run", since checks left out
    // may have told otherwise.
    report.allChecks = c.allChecks;
    kivhost::CheckReport contract, own;
    contract.name = "placement";
    contract.status = c.contract;
    own.name = "x87-precision";
    own.status = c.own;
    // The hazard is set in every case, also when the check passed, so the table shows too that it
    // is quoted only for a failed one.
    own.hazard = kHazard;
    report.checks = {contract, own};
    EXPECT_EQ(kivhost::verdictLine(report), c.verdict);
    // The JSON report must carry the same sentence as the text report, so both are held against
    // one expected text.
    EXPECT_EQ(nlohmann::json::parse(kivhost::reportJson(report))["verdict"], c.verdict);
  }
}

TEST(ValidateCommand, UsageErrorsStopBeforeAnyCheck) {
  // Each pair gives the arguments and a part of the message they must produce. A part is enough
  // because the rows often leave out the option's name or the remedy that surrounds it.
  const std::vector<std::pair<kivhost::Arguments, std::string>> cases = {
      {{"--module", ""}, "--module needs a value, not an empty text"},
      {{"--only", "no-such-check"}, "no check is named 'no-such-check'"},
      {{"--skip", "exports", "--skip", "nope"}, "no check is named 'nope'"},
      {{"--only", "exports", "--skip", "exports"}, "leave no check to run"},
      {{"--jobs", "0"}, "--jobs takes a number of checks at a time from 1 to 256, not '0'"},
      {{"--jobs"}, "--jobs needs a value"},
      {{"--timeout", "-1"}, "--timeout takes whole seconds from 1 to 3600"},
      {{"--junit", ""}, "--junit needs a value, not an empty text"},
      {{"--module", "/nonexistent/KivCam.so"}, "/nonexistent/KivCam.so: no such file"},
      // A mistyped check's name gets the nearest one.
      {{"--only", "placment"}, "--only: no check is named 'placment'; did you mean placement?"},
      {{"--skip", "info-recrod"}, "did you mean info-record?"},
      {{"--in-process"}, "--in-process runs one check, inside this process: name it with --only"},
      {{"--in-process", "--only", "exports", "--only", "keys"}, "--in-process runs one check"},
      {{"--waive", "/nonexistent/waivers.txt"}, "--waive /nonexistent/waivers.txt: no such file"},
      {{"--waive", testing::TempDir()}, "is a folder, not a regular file"},
  };
  for (const auto& [args, message] : cases) {
    std::ostringstream out, err;
    // Status 2 is the answer to every usage error here. The empty standard output checked below
    // shows that the command ended before it printed any report.
    EXPECT_EQ(kivhost::validateCommand(args, out, err), 2) << message;
    EXPECT_THAT(err.str(), HasSubstr(message));
    EXPECT_EQ(out.str(), "") << message;
  }
}

// A waiver file's lines: each names a check and gives a reason; blank lines,
// comments, a BOM and CRLF are taken; every refusal names its line.
TEST(Waivers, EachLineNamesACheckAndGivesAReason) {
  struct Case {
    std::string text;
    std::string problem;  // "" when taken
    // Each entry is written CHECK:REASON:LINE, as the loop below builds it. The default lets a
    // refused row leave the list out.
    std::vector<std::string> waived = {};
  };
  const Case cases[] = {
      {"", ""},
      {"\xEF\xBB\xBF# accepted\r\n\r\n  placement   known crash, fixed in 1.2 \r\nkeys\tslow\n",
       "",
       {"placement:known crash, fixed in 1.2:3", "keys:slow:4"}},
      {"placement\n", "w.txt:1: the waiver of placement gives no reason"},
      {"# c\nplacement   \t\n", "w.txt:2: the waiver of placement gives no reason"},
      {"placment known crash\n", "w.txt:1: no check is named 'placment'; did you mean placement?"},
      {"known crash in placement\n", "w.txt:1: no check is named 'known'"},
      {"keys a\n\nkeys b\n", "w.txt:3: keys is waived at line 1 already"},
  };
  for (const Case& c : cases) {
    std::vector<kivhost::Waiver> waivers;
    std::string problem;
    const bool taken = kivhost::parseWaivers("w.txt", c.text, &waivers, &problem);
    EXPECT_EQ(taken, c.problem.empty()) << c.text;
    EXPECT_THAT(problem, HasSubstr(c.problem)) << c.text;
    std::vector<std::string> seen;
    seen.reserve(waivers.size());
    for (const kivhost::Waiver& w : waivers) {
      seen.push_back(w.check + ":" + w.reason + ":" + std::to_string(w.line));
    }
    // What the list holds after a refusal is not compared, so callers should not take this test as
    // a promise about it.
    if (taken) {
      EXPECT_EQ(seen, c.waived) << c.text;
    }
  }
  // A check of the other build is taken, and waives nothing here.
  for (const std::string& name : kivhost::otherBuildCheckNames()) {
    // A fresh list for each name, so that finding it empty speaks for that name alone. One waiver
    // file can thus serve both builds.
    std::vector<kivhost::Waiver> waivers;
    std::string problem;
    EXPECT_TRUE(kivhost::parseWaivers("w.txt", name + " elsewhere\n", &waivers, &problem))
        << problem;
    EXPECT_TRUE(waivers.empty());
  }
}

TEST(Waivers, AFileRefusedNamesItsLineAndStopsTheRun) {
  const std::string path = testing::TempDir() + "/latin1-waivers.txt";
  // Binary mode keeps Windows from writing CRLF for each newline. The stream is a temporary,
  // closed at the end of this statement, so the file is complete before it is read below.
  std::ofstream(path, std::ios::binary) << "keys fine\nplacement caf\xE9 crash\n";
  std::vector<kivhost::Waiver> waivers;
  std::string problem;
  EXPECT_FALSE(kivhost::readWaivers(path, &waivers, &problem));
  // The byte is counted from 1 within its line: "placement" takes bytes 1 to 9, the space is 10,
  // "caf" 11 to 13, and E9 is 14.
  EXPECT_THAT(problem, HasSubstr("latin1-waivers.txt:2: not UTF-8 text (byte 14 of the line)"));
  // validate stops at a refused waiver file, before any check: exit status 2.
  const std::string unreasoned = testing::TempDir() + "/unreasoned-waivers.txt";
  std::ofstream(unreasoned, std::ios::binary) << "# why not\nplacement\n";
  for (const std::string& file : {path, unreasoned}) {
    std::ostringstream out, err;
    EXPECT_EQ(kivhost::validateCommand({"--waive", file}, out, err), 2) << file;
    EXPECT_EQ(out.str(), "");
    // Both files go wrong on their second line, but for different reasons: the first while its
    // bytes are checked, the second while its waivers are read.
    EXPECT_THAT(err.str(), HasSubstr(file == path ? "latin1-waivers.txt:2: not UTF-8"
                                                  : "unreasoned-waivers.txt:2: the waiver of "
                                                    "placement gives no reason"));
  }
}

// A waived check is WAIVED with its result and reason in every form; the run
// passes when every check that did not pass is waived, or SKIPPED without
// --strict.
TEST(ValidateReport, AWaivedCheckKeepsItsResultAndPassesTheRun) {
#if defined(_WIN32)
  // The module path holds a blank and has to be quoted in the rerun line. The quoting follows the
  // shell of the system the test runs on, hence the two spellings.
  const std::string kQuotedModule = "\"/m/a b.so\"";
#else
  const std::string kQuotedModule = "'/m/a b.so'";
#endif
  using kivhost::ContractStatus;
  kivhost::ValidationReport report;
  kivhost::CheckReport crashed, skipped, passed;
  passed.name = "exports";
  passed.status = ContractStatus::kPassed;
  crashed.name = "placement";
  crashed.status = ContractStatus::kCrashed;
  crashed.expected = "a placed frame";
  crashed.seen = "crashed in CamComputeFrame";
  skipped.name = "keys";
  skipped.status = ContractStatus::kSkipped;
  skipped.seen = "needs placement, which crashed in CamComputeFrame";
  // JSON lists the checks in this order, so index 0 below is the passed check and index 1 the
  // waived one.
  report.checks = {passed, crashed, skipped};
  report.rerun = {"/bin/kivcam-host", "validate", "--module", "/m/a b.so"};
  // Asked before any waiver is set: the crash alone makes the run fail.
  EXPECT_FALSE(report.success());
  // Waivers are keyed by the check's name and hold the reason and the place it was written. The
  // angle brackets are there for the XML writer, which must escape them.
  report.waivers["placement"] = {"known <crash>", "w.txt:3"};
  report.waivers["exports"] = {"never needed", "w.txt:4"};  // passed: not WAIVED
  // The crash is now waived, and the skipped check does not count against the run while strict is
  // off.
  EXPECT_TRUE(report.success());
  // The waived crash is counted twice, under failed and under waived, so a waiver never hides a
  // failure from the totals.
  EXPECT_EQ(kivhost::verdictLine(report),
            "1 passed, 1 failed, 1 skipped, 1 waived: the module breaks the host contract in "
            "waived checks only; 1 check skipped");
  report.strict = true;
  // Strict mode turns on the skipped check, which has no waiver; the waiver of placement still
  // holds.
  EXPECT_FALSE(report.success());
  EXPECT_THAT(kivhost::verdictLine(report), HasSubstr("1 check skipped, which --strict counts"));
  // The result behind the waiver stays visible in parentheses. The rerun line is made of the
  // report's rerun arguments, each quoted where needed, with "--only" and the check's name added.
  EXPECT_EQ(kivhost::checkLines(report, crashed),
            (std::vector<std::string>{
                "WAIVED placement (CRASHED, 0.00 s)", "  waiver:   known <crash> (w.txt:3)",
                "  expected: a placed frame", "  seen:     crashed in CamComputeFrame",
                "  rerun:    /bin/kivcam-host validate --module " + kQuotedModule +
                    " --only placement"}));
  // The waiver set for exports leaves its line unchanged, because WAIVED is kept for checks that
  // did not pass.
  EXPECT_EQ(kivhost::checkLines(report, passed)[0], "PASS exports (0.00 s)");
  const nlohmann::json document = nlohmann::json::parse(kivhost::reportJson(report));
  // "status" holds what the report makes of the check and "result" what actually happened, so a
  // program reading the JSON should look at "result" to find the crash.
  EXPECT_EQ(document["checks"][1]["status"], "WAIVED");
  EXPECT_EQ(document["checks"][1]["result"], "CRASHED");
  EXPECT_EQ(document["checks"][1]["waiver"], "known <crash>");
  EXPECT_EQ(document["checks"][0]["status"], "PASS");
  EXPECT_EQ(document["waived"], 1);
  EXPECT_EQ(document["warnings"][0],
            "the waiver of exports (w.txt:4) is not needed: the check passed");
  const std::string xml = kivhost::reportJunit(report);
  // The two skipped are the waived crash and keys. JUnit readers see no failure or error, just as
  // success() answers true without strict.
  EXPECT_THAT(xml, HasSubstr("failures=\"0\" errors=\"0\" skipped=\"2\""));
  EXPECT_THAT(xml, HasSubstr("<skipped type=\"WAIVED\" message=\"waived (CRASHED): known "
                             "&lt;crash&gt; (w.txt:3)\">expected: a placed frame\n"));
}

// The rerun command's arguments, quoted as each system's shell splits them.
TEST(ValidateReport, RerunArgumentsAreQuotedForTheShell) {
  // A blank, a "$", a ";" or a byte outside ASCII calls for single quotes. A quote cannot stand
  // inside them, so "it's" closes them, adds an escaped quote and opens them again. A control byte
  // calls for the $'...' form, where backslash escapes work, and there quotes and backslashes need
  // a backslash too.
  const std::pair<std::string, std::string> posix[] = {
      {"build/bin/x.so", "build/bin/x.so"},
      {"a b.so", "'a b.so'"},
      {"it's.so", "'it'\\''s.so'"},
      {"$HOME;rm", "'$HOME;rm'"},
      {"", "''"},
      {"caf\xC3\xA9.so", "'caf\xC3\xA9.so'"},
      {"new\nline'\\", "$'new\\x0Aline\\'\\\\'"},
  };
  for (const auto& [argument, quoted] : posix) EXPECT_EQ(kivhost::shellQuoted(argument), quoted);
  // Backslashes are doubled only where they stand before a quotation mark: "C:\my mods\" ends in
  // two, as a single one would escape the closing mark. Those within the path stay single. The "&"
  // needs quotes because cmd takes it as the end of a command.
  const std::pair<std::string, std::string> windows[] = {
      {"C:\\mods\\x.dll", "C:\\mods\\x.dll"},
      {"C:\\my mods\\x.dll", "\"C:\\my mods\\x.dll\""},
      {"C:\\my mods\\", "\"C:\\my mods\\\\\""},
      {"say \"hi\"", "\"say \\\"hi\\\"\""},
      {"a&b", "\"a&b\""},
      {"", "\"\""},
  };
  // Both quoting functions are tested on every system, whichever one the rerun line uses there.
  for (const auto& [argument, quoted] : windows) {
    EXPECT_EQ(kivhost::windowsQuoted(argument), quoted);
  }
}

// After the checks: the skips of one cause in one line, the same output once
// with the checks that saw it, and the warning about printing.
TEST(ValidateReport, ClosingLinesFoldSkipsAndShowTheSameOutputOnce) {
  using kivhost::ContractStatus;
  kivhost::ValidationReport report;
  const auto check = [](const char* name, ContractStatus status, const char* seen,
                        std::vector<std::string> output) {
    kivhost::CheckReport c;
    c.name = name;
    c.status = status;
    c.seen = seen;
    // The size has to be taken before the next line moves the vector away, after which its size is
    // no longer specified.
    c.outputLines = output.size();
    c.output = std::move(output);
    return c;
  };
  // keys and kill share a reason and must fold into one entry, while lookup has another and keeps
  // its own. info-record and sdk-version printed the same text although one timed out and the
  // other passed.
  report.checks = {check("info-record", ContractStatus::kTimedOut, "still running", {"hi"}),
                   check("sdk-version", ContractStatus::kPassed, "", {"hi"}),
                   check("keys", ContractStatus::kSkipped, "needs info-record", {}),
                   check("kill", ContractStatus::kSkipped, "needs info-record", {}),
                   check("lookup", ContractStatus::kSkipped, "needs placement", {}),
                   check("registration", ContractStatus::kPassed, "", {"other"})};
  const std::vector<std::string> lines = kivhost::closingLines(report, false, false);
  // Four lines for the skips, four for the two distinct outputs and one warning. The assertion
  // also guards the range of eight and the index 8 used below.
  ASSERT_EQ(lines.size(), 9u);
  EXPECT_EQ(
      std::vector<std::string>(lines.begin(), lines.begin() + 8),
      (std::vector<std::string>{"SKIPPED 2 checks: keys, kill", "  reason:   needs info-record",
                                "SKIPPED lookup", "  reason:   needs placement",
                                "module output, the same in 2 checks: info-record, sdk-version",
                                "  module output: hi",
                                "module output in registration:", "  module output: other"}));
  // The warning counts the checks that printed, 3, and not the distinct outputs, of which there
  // are 2.
  EXPECT_THAT(lines[8], HasSubstr("warning: the module writes to standard output or error (in 3 "
                                  "checks): a host shows none of it"));
  // --quiet: the output of the checks that did not pass, no warning.
  EXPECT_EQ(kivhost::closingLines(report, false, true).size(), 6u);
}

TEST(ValidateCommand, ListNamesEveryCheckWithItsPrerequisite) {
  std::ostringstream out, err;
  ASSERT_EQ(kivhost::validateCommand({"--list"}, out, err), 0);
  for (const kivhost::ContractCheck& check : kivhost::contractChecks()) {
    // The two blanks after the name pin it as a column of the list, so a name that merely begins a
    // longer one does not match there.
    EXPECT_THAT(out.str(), HasSubstr(std::string(check.name) + "  ")) << check.name;
    EXPECT_THAT(out.str(), HasSubstr(check.summary));
  }
  // The list words the two prerequisites differently: some checks need the earlier one to pass,
  // others need it only to return.
  EXPECT_THAT(out.str(), HasSubstr("(after exports passes)"));
  EXPECT_THAT(out.str(), HasSubstr("(after info-record returns)"));
}

}  // namespace
}  // namespace kivtest
