// Findings as compilers print them: the source line under a finding, with
// invisible bytes shown and the caret under the right character; at most
// --max-errors errors; --werror; the JSON of notes and fix-its; line numbers
// past 2^31.
#include "host/report/diagnostic_output.h"

#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "host/check/check_command.h"
#include "host/check/config_check.h"
#include "host/config/config_syntax.h"
#include "host/report/diagnostic.h"
#include "host/text/text_format.h"

namespace kivtest {
namespace {

TEST(SourceExcerpt, CaretStandsUnderTheCharacterAsShown) {
  const struct {
    const char* line;
    int column;
    std::size_t length;
    const char* excerpt;
  } cases[] = {
      {"  Red Car 1 2 3", 3, 7,
       "    3 |   Red Car 1 2 3\n"
       "      |   ^~~~~~~\n"},
      // A tab goes to the next multiple of 8.
      {"\tBlue x", 7, 1,
       "    3 |         Blue x\n"
       "      |              ^\n"},
      // A no-break space shows escaped, and the caret moves with it.
      {"Red\xC2\xA0"
       "Car 1",
       10, 1,
       "    3 | Red\\u00A0Car 1\n"
       "      |              ^\n"},
      // A character of two bytes takes one column; a byte that is not UTF-8 four.
      {"Gr\xC3\xBCn \xFFx", 9, 1,
       "    3 | Gr\xC3\xBCn \\xFFx\n"
       "      |           ^\n"},
      // A wide character takes two columns, and the tildes cover both.
      {"\xE6\x97\xA5\xE6\x9C\xAC x", 8, 1,
       "    3 | \xE6\x97\xA5\xE6\x9C\xAC x\n"
       "      |      ^\n"},
      {"\xE6\x97\xA5\xE6\x9C\xAC x", 1, 6,
       "    3 | \xE6\x97\xA5\xE6\x9C\xAC x\n"
       "      | ^~~~\n"},
      // After an accented letter the range starts under the token.
      {"\"R\xC3\xAB"
       "d\" x 1",
       8, 1,
       "    3 | \"R\xC3\xAB"
       "d\" x 1\n"
       "      |       ^\n"},
      // A place past the line's end (a missing closing quote) is right behind it.
      {"  \"abc", 7, 1,
       "    3 |   \"abc\n"
       "      |       ^\n"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(kivhost::sourceExcerpt(c.line, 3, c.column, c.length), c.excerpt) << c.line;
  }
}

// Column numbers as GCC counts them: a character one column, a wide one two,
// a tab up to the next multiple of 8; past the line's end, a byte each.
TEST(SourceExcerpt, DisplayColumns) {
  const struct {
    const char* line;
    std::int64_t column;
    std::int64_t display;
  } cases[] = {
      {"abc", 3, 3},
      {"\tx", 2, 9},
      {"ab\tx", 4, 9},
      {"R\xC3\xAB"
       "d x",
       6, 5},
      {"\xE6\x97\xA5 x", 5, 4},
      {"a\xE2\x80\x8B"
       "b",
       5, 2},  // a zero-width space takes none
      {"\xFF"
       "a",
       2, 2},  // a byte that is not UTF-8 one
      {"ab", 5, 5},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(kivhost::displayColumn(c.line, c.column), c.display) << c.line;
  }
}

TEST(SourceExcerpt, ALongLineIsShownAroundThePlace) {
  const std::string line = std::string(1000, 'a') + " bad " + std::string(1000, 'b');
  const std::string excerpt = kivhost::sourceExcerpt(line, 1, 1002, 3);
  const std::string first = excerpt.substr(0, excerpt.find('\n'));
  EXPECT_LT(first.size(), 200u) << first;
  EXPECT_EQ(first.rfind("    1 | ...", 0), 0u) << first;
  EXPECT_EQ(first.substr(first.size() - 3), "...");
  // The caret is under "bad" as shown.
  const std::string caret = excerpt.substr(excerpt.find('\n') + 1);
  EXPECT_EQ(first.substr(caret.find('^'), 3), "bad") << excerpt;
}

TEST(SourceExcerpt, FixItsStandWhereTheyGo) {
  const std::vector<kivhost::FixIt> fixIts = {{3, 3, 0, "\""}, {3, 8, 0, "\""}};
  EXPECT_EQ(kivhost::sourceExcerpt("  Car#1 1 2 3", 3, 6, 2, fixIts),
            "    3 |   Car#1 1 2 3\n"
            "      |      ^~\n"
            "      |   \"    \"\n");
}

struct CommandRun {
  int status;
  std::string out;
};

CommandRun runCheck(const kivhost::Arguments& args) {
  std::ostringstream out, err;
  const int status = kivhost::checkCommand(args, out, err);
  return {status, out.str() + err.str()};
}

std::vector<std::string> findingLines(const std::string& out) {
  std::vector<std::string> lines;
  std::istringstream in(out);
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("    ", 0) != 0 && line.find(": ") != std::string::npos) lines.push_back(line);
  }
  return lines;
}

// A file with 25 bad reals (one finding each, not one a byte) and a warning.
std::string manyErrorsFile(const std::string& folder) {
  std::string text = "num_: 25\nposi:\n";
  for (int i = 0; i < 25; ++i) text += "  n" + std::to_string(i) + " 1.2.3 2 3\n";
  text += "cock: 1\n";
  std::string path = folder + "/many-errors.txt";
  std::ofstream(path, std::ios::binary) << text;
  return path;
}

TEST(CheckCommand, MaxErrorsStopsAfterThatManyAndSaysHowManyMore) {
  const std::string file = manyErrorsFile(testing::TempDir());
  const struct {
    std::vector<std::string> options;
    std::size_t errorsShown;
    std::string stopped;  // "" when nothing is left out
  } cases[] = {
      {{},
       20,
       ": stopped after 20 errors (--max-errors 20; 0 shows all): 5 more errors and 1 "
       "more warning not shown"},
      {{"--max-errors", "3"},
       3,
       ": stopped after 3 errors (--max-errors 3; 0 shows all): 22 "
       "more errors and 1 more warning not shown"},
      {{"--max-errors=0"}, 25, ""},
      {{"--max-errors", "30"}, 25, ""},
  };
  for (const auto& c : cases) {
    kivhost::Arguments args = c.options;
    args.push_back(file);
    const CommandRun run = runCheck(args);
    EXPECT_EQ(run.status, kivhost::kExitFindings);
    std::size_t errors = 0;
    for (const std::string& line : findingLines(run.out)) {
      errors += line.find(": error: ") != std::string::npos ? 1 : 0;
    }
    EXPECT_EQ(errors, c.errorsShown) << run.out;
    if (c.stopped.empty()) {
      EXPECT_EQ(run.out.find("stopped after"), std::string::npos) << run.out;
    } else {
      EXPECT_NE(run.out.find(file + c.stopped + "\n"), std::string::npos) << run.out;
    }
    // The summary counts every finding, shown or not.
    EXPECT_NE(run.out.find(": 25 errors, 1 warning;"), std::string::npos) << run.out;
  }

  const CommandRun json = runCheck({"--json", "--max-errors", "2", file});
  const nlohmann::json report = nlohmann::json::parse(json.out);
  EXPECT_EQ(report["diagnostics"].size(), 2u);
  EXPECT_EQ(report["summary"]["errors"], 25);
  EXPECT_EQ(report["summary"]["errors_not_shown"], 23);
  EXPECT_EQ(report["summary"]["warnings_not_shown"], 1);

  for (const char* bad : {"-1", "x", ""}) {
    const CommandRun usage = runCheck({"--max-errors", bad, file});
    EXPECT_EQ(usage.status, kivhost::kExitUsage) << bad;
    EXPECT_NE(usage.out.find("--max-errors takes a number of errors (0 for no limit)"),
              std::string::npos)
        << usage.out;
  }
}

TEST(CheckCommand, WerrorMakesWarningsErrors) {
  const std::string file = std::string(KIVCAM_TEST_DATA_DIR) + "/check/long-name.txt";
  const CommandRun plain = runCheck({file});
  EXPECT_EQ(plain.status, kivhost::kExitOk);
  const CommandRun strict = runCheck({"--werror", file});
  EXPECT_EQ(strict.status, kivhost::kExitFindings);
  EXPECT_NE(strict.out.find(file + ":2:7: error: text of 48 bytes cut to 47"), std::string::npos)
      << strict.out;
  EXPECT_NE(strict.out.find("[--werror] [C021 name-cut]\n"), std::string::npos) << strict.out;
  EXPECT_NE(strict.out.find(": 1 error, 0 warnings;"), std::string::npos) << strict.out;
}

TEST(CheckCommand, JsonKeepsItsFieldsAndAddsNotesAndFixIts) {
  const std::string file = std::string(KIVCAM_TEST_DATA_DIR) + "/check/misaligned.txt";
  const nlohmann::json report = nlohmann::json::parse(runCheck({"--json", file}).out);
  const nlohmann::json& first = report["diagnostics"][0];
  for (const char* key : {"file", "line", "column", "severity", "message", "text"}) {
    EXPECT_TRUE(first.contains(key)) << key;
  }
  EXPECT_EQ(first["fixits"][0]["replacement"], "\"Red Car\"");
  EXPECT_EQ(first["fixits"][0]["line"], 3);
  EXPECT_EQ(first["fixits"][0]["column"], 3);
  EXPECT_EQ(first["fixits"][0]["length"], 7);
  // The slip's consequence is a note of it.
  ASSERT_EQ(report["diagnostics"].size(), 1u);
  ASSERT_EQ(first["notes"].size(), 1u);
  EXPECT_EQ(first["notes"][0]["text"],
            file +
                ":4:12: note: as written, the camera reads the records after it out of step, and "
                "1 value from here on is never read");
  EXPECT_EQ(first["notes"][0]["file"], file);
  EXPECT_EQ(first["notes"][0]["line"], 4);
  EXPECT_EQ(first["notes"][0]["column"], 12);
  EXPECT_EQ(report["summary"]["named_entries"], 2);
  // The keys of a finding, a note and a fix-it, in their order.
  const nlohmann::ordered_json ordered =
      nlohmann::ordered_json::parse(runCheck({"--json", file}).out)["diagnostics"];
  const auto keysOf = [](const nlohmann::ordered_json& object) {
    std::vector<std::string> keys;
    for (const auto& item : object.items()) keys.push_back(item.key());
    return keys;
  };
  EXPECT_EQ(keysOf(ordered[0]),
            (std::vector<std::string>{"file", "line", "column", "display_column", "severity",
                                      "rule", "rule_name", "message", "text", "notes", "fixits"}));
  EXPECT_EQ(
      keysOf(ordered[0]["notes"][0]),
      (std::vector<std::string>{"file", "line", "column", "display_column", "message", "text"}));
  EXPECT_EQ(keysOf(ordered[0]["fixits"][0]),
            (std::vector<std::string>{"line", "column", "length", "replacement"}));

  // Columns count bytes, display columns as the text shows them.
  const std::string wide = std::string(KIVCAM_TEST_DATA_DIR) + "/check/wide-name.txt";
  const nlohmann::json wideReport = nlohmann::json::parse(runCheck({"--json", wide}).out);
  const nlohmann::json& bad = wideReport["diagnostics"].at(0);
  EXPECT_EQ(bad["column"], 12);
  EXPECT_EQ(bad["display_column"], 10);
  EXPECT_EQ(bad["text"].get<std::string>().rfind(wide + ":3:10: error: ", 0), 0u) << bad["text"];
}

// A fix-it on another line than its finding (the count that matches the
// records) stands under the note at that line.
TEST(CheckCommand, AFixItStandsUnderTheNoteOfItsLine) {
  const std::string file = std::string(KIVCAM_TEST_DATA_DIR) + "/check/more-records.txt";
  const std::string out = runCheck({file}).out;
  EXPECT_NE(out.find(file + ":1:7: note: the count of 1 is set here\n"
                            "    1 | num_: 1\n"
                            "      |       ^\n"
                            "      |       2\n"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("    4 |   b 4 5 6\n      |   ^\n" + file + ":1:7"), std::string::npos) << out;
}

TEST(ConfigSyntax, LineNumbersPast32Bits) {
  const std::int64_t line = 3000000000;  // past 2^31
  std::vector<kivhost::Token> tokens;
  std::vector<kivhost::Diagnostic> diagnostics;
  kivhost::tokenizeLine("a \"b", line, 1, "f.txt", &tokens, &diagnostics);
  ASSERT_EQ(tokens.size(), 1u);
  EXPECT_EQ(tokens[0].line, line);
  ASSERT_EQ(diagnostics.size(), 1u);
  EXPECT_EQ(kivhost::formatDiagnostic(diagnostics[0]).rfind("f.txt:3000000000:5: error: ", 0), 0u);
  EXPECT_EQ(kivhost::formatNote("f.txt", diagnostics[0].notes.at(0)),
            "f.txt:3000000000:3: note: the quoted text opens here");
  EXPECT_EQ(kivhost::sourceExcerpt("a \"b", line, 5, 1),
            "3000000000 | a \"b\n"
            "           |     ^\n");
}

}  // namespace
}  // namespace kivtest
