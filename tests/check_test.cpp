// kivcam-host check: one fixture per fault, each with the exact place and
// severity of what it must report, and the table the camera ends with.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "host/check/check_page.h"
#include "host/check/config_check.h"
#include "tests/check_files.h"

namespace kivtest {
namespace {

using kivhost::Severity;

struct Expected {
  int line;
  int column;
  Severity severity;
  std::string words;  // a part of the message
};

struct Case {
  const char* file;
  std::vector<Expected> findings;  // all of them, in order
  std::int32_t tableEntries;
};

// Names a case by its fixture in test output.
void PrintTo(const Case& c, std::ostream* os) {
  *os << c.file;
}

constexpr Severity E = Severity::kError;
constexpr Severity W = Severity::kWarning;

const Case kCases[] = {
    {"good.txt", {}, 3},
    {"fewer-records.txt",
     {{4, 8, E, "record 2 'b' has 2 of its 3 values: x y, and no z"},
      {2, 1, E, "fewer records than the count of 3 (num_ at line 1): it has 2 of name x y z"}},
     3},
    {"more-records.txt",
     {{4, 3, E, "more records than the count of 1 (num_ at line 1): it has 2"}},
     1},
    {"records-before-count.txt", {{1, 1, E, "posi before num_ (num_ comes only at line 2)"}}, 1},
    {"records-without-count.txt", {{1, 1, E, "posi before num_ (the file has no num_)"}}, 0},
    {"second-count.txt", {{3, 1, W, "second num_ (the first is at line 1)"}}, 1},
    {"zero-count.txt", {{1, 7, W, "count 0: the camera's table is empty"}}, 0},
    {"zero-count-with-records.txt", {{2, 1, E, "says 0 records: the camera reads none"}}, 0},
    {"negative-count.txt", {{1, 7, E, "count -2 is negative"}}, 0},
    {"huge-count.txt", {{1, 7, E, "count 29826162 is more than the camera's table holds"}}, 0},
    {"largest-count.txt",
     {{1, 7, E, "more than the 32-bit KivCam.dll can count on"},
      {2, 1, E, "fewer records than the count of 29826161"}},
     29826161},
    // 512 MiB at 76 bytes an entry (the table's 72 in one block, the least index's 4 in
    // another): the most the DLL can count on.
    {"dll-limit.txt", {{2, 1, E, "fewer records than the count of 7064090"}}, 7064090},
    {"beyond-dll-limit.txt",
     {{1, 7, E, "count 7064091 asks for 513 MiB of table, more than the 32-bit KivCam.dll"},
      {2, 1, E, "fewer records"}},
     7064091},
    {"count-malformed.txt", {{1, 7, E, "expected a decimal integer (32-bit), found 'two'"}}, 0},
    {"count-missing.txt", {{1, 1, E, "value missing: num_"}}, 0},
    {"count-left-over.txt", {{1, 9, W, "value left over: num_"}}, 1},
    {"long-name.txt", {{2, 7, W, "text of 48 bytes cut to 47"}}, 1},
    {"duplicate-name.txt",
     {{5, 3, E, "duplicate name 'Truck': the entry at line 3 comes first"}},
     3},
    // Every later copy is reported, each pointing at the first of its name.
    {"duplicate-three-times.txt",
     {{5, 3, E, "duplicate name 'Truck': the entry at line 3 comes first"},
      {6, 3, E, "duplicate name 'Truck': the entry at line 3 comes first"},
      {7, 3, E, "duplicate name 'Van': the entry at line 4 comes first"}},
     6},
    {"duplicate-after-cut.txt",
     {{3, 3, W, "cut to 47"}, {4, 3, W, "cut to 47"}, {4, 3, E, "(as cut to 47 bytes)"}},
     2},
    // A name of exactly 48 bytes is cut too.
    {"duplicate-cut-at-48.txt",
     {{3, 3, W, "text of 48 bytes cut to 47"},
      {4, 3, W, "text of 48 bytes cut to 47"},
      {4, 3, E, "(as cut to 47 bytes)"}},
     2},
    {"empty-name.txt", {{2, 7, E, "empty name in record 1"}}, 1},
    // Messages that say what matters: which field of which record, a comma
    // after a value, a session file given for a configuration.
    {"not-a-number.txt", {{2, 11, E, "expected a decimal real for y of 'a', found 'x'"}}, 1},
    {"not-a-number-named.txt",
     {{3, 25, E, "expected a decimal real for z of 'Citro\xC3\xABn DS', found 'x'"}},
     1},
    {"comma-after-value.txt",
     {{3, 9, E,
       "found '2.70,': a ',' after the value; values are separated by blanks, not by ','"}},
     1},
    {"session-as-config.txt",
     {{1, 1, E, "this looks like a session file (its steps view, key, active)"},
      {1, 1, W, "no num_ entry"}},
     0},
    {"big-z.txt", {{3, 9, W, "z of 'a' is -2147483648, whose magnitude is 2^31 or more"}}, 2},
    {"not-finite.txt",
     {{3, 5, E, "x of 'a' is not a number"},
      {4, 7, E, "y of 'b' is infinite (-inf)"},
      {5, 9, E, "k = 0"},
      {6, 9, E, "k = 2147483647"}},
     4},
    {"other-keywords.txt",
     {{3, 1, E, "keyword 'Num_' is not one the camera takes"},
      {4, 1, W, "keyword 'cock' is not one the camera takes (num_ and posi)"}},
     1},
    {"no-count.txt", {{1, 1, W, "no num_ entry"}}, 0},
    {"syntax-quote.txt", {{2, 9, E, "a quote inside a value"}}, 1},
    // One slip, one error: the records after it are read as if it were mended.
    {"misaligned.txt",
     {{3, 3, E,
       "'Red', and 'Car' after it is read as its x: a name with blanks needs double "
       "quotes, as in \"Red Car\""}},
     2},
    {"unquoted-twice.txt",
     {{3, 3, E, "the name of record 1 is 'Red'"},
      {4, 3, E, "the name of record 2 is 'Big'"},
      {5, 3, E, "the name of record 3 is 'Green'"}},
     3},
    {"missing-value.txt",
     {{3, 22, E, "record 1 'Red Car' has 2 of its 3 values: x y, and no z"}},
     2},
    {"missing-values.txt",
     {{3, 6, E, "record 1 'a' has 1 of its 3 values: x, and no y z"},
      {4, 4, E, "record 2 'b' has none of its 3 values (x y z)"}},
     3},
    {"value-too-many.txt",
     {{3, 13, E, "record 1 'Red' has 2 values too many: 5 values after its name"},
      {5, 3, E, "more records than the count of 2 (num_ at line 1): it has 3"}},
     2},
    // After a slip the camera reads out of step: what it would say of the
    // records then ('3' twice) is no finding.
    {"slip-then-missing.txt",
     {{3, 5, E, "the name of record 1 is 'Red'"},
      {4, 25, E, "record 2 'Blue' has 2 of its 3 values: x y, and no z"}},
     3},
    {"out-of-step-duplicate.txt", {{3, 3, E, "the name of record 1 is 'x'"}}, 3},
    // A value short because two ran together: that is the one error, with its fix.
    {"values-run-together.txt",
     {{3, 10, E,
       "expected a decimal real for y of 'a', found '1.20-0.35': two values run together, as in "
       "1.20 -0.35"}},
     2},
    // A count written amiss: the records that the camera then never reads are
    // still read for their own slips.
    {"count-glued-records.txt",
     {{1, 1, E, "did you mean 'num_: 2'?"},
      {3, 3, E, "the name of record 1 is 'Red'"},
      {4, 11, E, "record 2 'Blue' has 2 of its 3 values"}},
     0},
    // Records several to a line, and spread over lines, are no slips.
    {"records-laid-out.txt", {}, 4},
    // A name in quotes starts a record even in the middle of a line; numbers
    // on the line after a full record are the next record, not values too many.
    {"quoted-name-mid-line.txt",
     {{3, 8, E, "record 1 'a' has 2 of its 3 values: x y, and no z"}},
     2},
    {"numbers-line-after-record.txt",
     {{4, 3, W, "the name of record 2 is the number 4"},
      {4, 8, E, "record 2 '4' has 2 of its 3 values: x y, and no z"}},
     3},
    // A slip in a keyword: one error with what was meant, its consequences
    // its notes (kRelated).
    {"keyword-cased.txt",
     {{2, 1, E,
       "keyword 'Posi' is not one the camera takes (keywords are compared "
       "byte for byte): it is declined, and its 4 values are ignored; did you mean posi?"}},
     1},
    {"keyword-swapped.txt", {{2, 1, E, "'pois'"}}, 1},
    {"keyword-short.txt",
     {{2, 1, E,
       "'pos:' is not a keyword entry, which starts with four bytes and ':', so what "
       "follows belongs to the entry before; did you mean 'posi:'?"}},
     1},
    {"keyword-no-colon.txt", {{2, 1, E, "'posi' without ':' is not a keyword entry"}}, 1},
    {"keyword-colon-apart.txt", {{2, 1, E, "'posi' and ':' are apart"}}, 1},
    {"count-colon-apart.txt", {{1, 1, E, "'num_' and ':' are apart"}}, 0},
    {"count-glued.txt",
     {{1, 1, E,
       "'num_:2' is not a keyword entry, which starts with four bytes and ':' and a blank after "
       "them, so what follows belongs to the entry before; did you mean 'num_: 2'?"}},
     0},
    {"count-glued-late.txt",
     {{1, 1, W, "keyword 'cock'"}, {2, 1, E, "did you mean 'num_: 2'?"}},
     0},
    {"count-without-records.txt",
     {{1, 1, E, "num_ gives the camera's table 3 entries, but no posi entry names them"}},
     3},
    // Slips with a hint, the cause listed before what follows from it.
    {"name-glued-comment.txt",
     {{3, 6, E,
       "record 1 'Car' has none of its 3 values (x y z): a comment starts right after 'Car', "
       "so the rest of the line is not read"}},
     1},
    {"glued-comment-complete.txt", {{3, 6, W, "a comment starts right after the name 'Car'"}}, 1},
    // One slip, one finding: a quote that takes the rest of its line takes
    // its records, and no shortfall of records is said besides.
    {"cause-before-next-entry.txt",
     {{2, 15, E, "unterminated quoted text"},
      {3, 1, W, "keyword 'cock'"},
      {3, 8, W, "a carriage return without a line feed"}},
     2},
    {"unterminated-quote.txt",
     {{3, 17, E, "unterminated quoted text: the line ends before the closing \""}},
     2},
    {"decimal-comma.txt",
     {{3, 5, E, "found '1,5': the decimal separator is '.', as in 1.5"},
      {4, 5, E, "found '1,2,3': values are separated by blanks, not by ','"}},
     2},
    {"unknown-escape.txt",
     {{3, 6, E,
       "unknown escape '\\G' in quoted text: only \\\" and \\\\ are escapes; write "
       "\\\\ for a backslash"}},
     1},
    {"quoted-count.txt", {{1, 7, E, "numbers take no quotes; write 1"}}, 0},
    {"quoted-real.txt", {{3, 5, E, "found the text '1.5' in double quotes"}}, 1},
    {"number-name.txt",
     {{3, 11, E,
       "record 1 'a' has a value too many: 4 values after its name, where a record has 3"}},
     2},
    {"number-name-alone.txt", {{4, 3, W, "the name of record 2 is the number 4"}}, 2},
    {"utf16.txt", {{1, 1, E, "the file is UTF-16 (what Windows Notepad saves as \"Unicode\")"}}, 0},
    {"one-per-token.txt",
     {{3, 5, E, "unknown escape '\\G'"},
      {4, 3, E, "more records"},
      {4, 4, E, "a quote inside a value"}},
     1},
    // Reals and integers beyond their range.
    {"real-range.txt",
     {{3, 5, E, "real '1e400' is out of range"},
      {4, 5, W,
       "real '1e-400' is too small for a double (below 4.9e-324 in magnitude): it is "
       "read as 0"},
      {4, 12, E, "real '-1e400' is out of range"}},
     2},
    {"count-out-of-range.txt", {{1, 7, E, "integer 99999999999 is out of range"}}, 0},
    // What the camera makes of the file that no syntax rule sees.
    {"nul-name.txt",
     {{3, 3, E, "'\\x00Hidden', holds a NUL byte at byte 1: the name ends there, so it is empty"},
      {4, 3, E, "holds a NUL byte at byte 3: the name ends there, so only an object named 'ab'"}},
     2},
    {"second-posi.txt",
     {{3, 1, E,
       "a second posi: the camera fills its table again from its first entry (it does "
       "not append), so 1 record of the posi at line 2 is replaced"},
      {3, 1, E, "fewer records"}},
     2},
    {"cr-only.txt",
     {{1, 8, E,
       "a carriage return without a line feed: the host ends lines only at a line feed, "
       "so 'posi:' after it is a value of the entry before"}},
     1},
    // Invisible bytes escaped, names cut where a character ends.
    {"invisible-byte.txt",
     {{3, 3, W,
       "the name of record 1, 'Red\\u00A0Car', holds a character that shows as nothing or as a "
       "plain blank (\\u00A0)"},
      {4, 3, W, "the name of record 2, 'Red\\u00A0Car'"},
      {4, 3, E, "duplicate name 'Red\\u00A0Car'"}},
     2},
    {"cut-in-character.txt",
     {{3, 3, W, "cut to 47: '" + std::string(46, 'x') + "' and 1 byte of the character after it"}},
     1},
    // One offset far from the others, named at its coordinate (on a line of its
    // own; after a name with a character of two bytes on its line).
    {"outlier-decimal.txt",
     {{11, 32, W,
       "z of 'Caf\xC3\xA9 Van' is -35.0, far outside the spread of the others: the other 8 "
       "entries have z within -1.1..-0.3; a misplaced decimal point (-0.35)?"}},
     9},
    // A sign that differs from all the others, near them on a wide axis.
    {"outlier-sign-near.txt",
     {{11, 22, W,
       "z of 'Car 09' is 0.38, positive where the other 11 entries have z within -2.19..-0.11; "
       "a wrong sign (-0.38)?"}},
     12},
    // An outlier is said with the errors: after a slip that puts the camera
    // out of step, at the record as the lines lay it out.
    {"outlier-after-slip.txt",
     {{3, 12, E, "record 1 'a' has 2 of its 3 values"},
      {10, 13, W, "z of 'h' is 1000, far outside the spread of the others: the other 7 entries"}},
     9},
    // A keyword meant as posi: declined once; its block read as a posi for
    // its slips, each marked as of a block the camera does not read.
    {"keyword-misspelled-block.txt",
     {{2, 1, E, "keyword 'psoi' is not one the camera takes"},
      {5, 12, E,
       "record 3 'c' has 2 of its 3 values: x y, and no z; in the block of 'psoi' at line 2, "
       "which the camera does not read"},
      {10, 13, W, "z of 'h' is 1000, far outside the spread of the others"},
      {11, 9, E, "found '1,2'"}},
     9},
    {"outlier-sign.txt",
     {{5, 31, W,
       "y of 'd' is -1.25, far outside the spread of the others: the other 8 entries "
       "have y within 1..1.4; a wrong sign (1.25)?"}},
     9},
};

// The notes and fix-its of some of the findings above: the finding's index,
// the replacement of its first fix-it ("" for none) and its first note's place.
struct Related {
  const char* file;
  std::size_t finding;
  const char* fixIt;
  int noteLine;  // 0: no note
  int noteColumn;
  std::size_t notes = 1;  // how many it has, when it has one
};

const Related kRelated[] = {
    {"misaligned.txt", 0, "\"Red Car\"", 4, 12},  // what the camera's reading comes to
    {"unquoted-twice.txt", 2, "\"Green Tractor\"", 0, 0},
    // Where the camera's reading goes on, and what it comes to.
    {"missing-value.txt", 0, "", 4, 3, 2},
    // The camera is out of step at Blue already: no note says where it goes on.
    {"slip-then-missing.txt", 1, "", 0, 0},
    {"values-run-together.txt", 0, "1.20 -0.35", 2, 1},  // the camera runs out of values
    {"more-records.txt", 0, "2", 1, 7},                  // the right count, at the num_ in force
    {"fewer-records.txt", 1, "2", 1, 7},
    {"value-too-many.txt", 1, "3", 1, 7},
    // The keyword meant; what the slip leads to, at its own place.
    {"keyword-cased.txt", 0, "posi", 1, 1},
    {"keyword-short.txt", 0, "posi:", 2, 1, 2},  // num_'s values left over, no posi
    {"keyword-colon-apart.txt", 0, "posi:", 2, 1, 2},
    {"count-colon-apart.txt", 0, "num_:", 2, 1},  // the posi before any num_
    {"count-glued.txt", 0, "num_: ", 2, 1},
    {"count-glued-late.txt", 1, "num_: ", 2, 1},  // no num_ at all
    {"decimal-comma.txt", 0, "1.5", 0, 0},
    {"comma-after-value.txt", 0, "2.70", 0, 0},
    {"decimal-comma.txt", 1, "1 2 3", 2, 1},  // the camera runs out of values
    {"unknown-escape.txt", 0, "\\\\", 0, 0},
    {"quoted-count.txt", 0, "1", 0, 0},
    {"number-name-alone.txt", 0, "\"4\"", 0, 0},
    {"name-glued-comment.txt", 0, "\"", 2, 1},  // the camera runs out of values
    {"second-posi.txt", 0, "", 2, 1},           // the posi whose records are replaced
    {"duplicate-name.txt", 0, "", 3, 3},        // the entry that wins
    {"duplicate-three-times.txt", 1, "", 3, 3},
    {"invisible-byte.txt", 2, "", 3, 3},
};

TEST(Check, NotesAndFixIts) {
  for (const Related& r : kRelated) {
    const kivhost::ConfigCheck check =
        kivhost::checkConfiguration(readFile(checkData(r.file)), r.file);
    ASSERT_LT(r.finding, check.diagnostics.size()) << r.file;
    const kivhost::Diagnostic& d = check.diagnostics[r.finding];
    if (r.fixIt[0] == '\0') {
      EXPECT_TRUE(d.fixIts.empty()) << r.file;
    } else {
      ASSERT_FALSE(d.fixIts.empty()) << r.file << ": " << d.message;
      EXPECT_EQ(d.fixIts[0].replacement, r.fixIt) << r.file;
    }
    if (r.noteLine == 0) {
      EXPECT_TRUE(d.notes.empty()) << r.file;
    } else {
      ASSERT_EQ(d.notes.size(), r.notes) << r.file << ": " << d.message;
      EXPECT_EQ(d.notes[0].line, r.noteLine) << r.file;
      EXPECT_EQ(d.notes[0].column, r.noteColumn) << r.file;
    }
  }
}

class CheckFixture : public ::testing::TestWithParam<Case> {};

TEST_P(CheckFixture, ReportsExactlyItsFindings) {
  const Case& c = GetParam();
  const std::string path = checkData(c.file);
  ASSERT_TRUE(std::filesystem::exists(path)) << path;
  const kivhost::ConfigCheck check = kivhost::checkConfiguration(readFile(path), c.file);
  std::string all;
  for (const kivhost::Diagnostic& d : check.diagnostics) all += formatDiagnostic(d) + "\n";
  ASSERT_EQ(check.diagnostics.size(), c.findings.size()) << all;
  for (std::size_t i = 0; i < c.findings.size(); ++i) {
    const kivhost::Diagnostic& d = check.diagnostics[i];
    const Expected& e = c.findings[i];
    EXPECT_EQ(d.file, c.file);
    EXPECT_EQ(d.line, e.line) << all;
    EXPECT_EQ(d.column, e.column) << all;
    EXPECT_EQ(d.severity, e.severity) << all;
    EXPECT_NE(d.message.find(e.words), std::string::npos)
        << "wanted \"" << e.words << "\" in: " << d.message;
  }
  EXPECT_EQ(check.tableEntries, c.tableEntries);
}

INSTANTIATE_TEST_SUITE_P(Faults, CheckFixture, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& test) {
                           std::string name = test.param.file;
                           name = name.substr(0, name.find('.'));
                           for (char& c : name) {
                             if (c == '-') c = '_';
                           }
                           return name;
                         });

// The page marks an entry as far out only where check warns of it, and lists
// that warning with the errors.
TEST(Check, ThePageListsEveryOutlierItsTableMarks) {
  for (const char* file : {"outlier-decimal.txt", "outlier-after-slip.txt"}) {
    SCOPED_TRACE(file);
    const kivhost::ConfigCheck check =
        kivhost::checkConfiguration(readFile(checkData(file)), file, true);
    const std::string page = kivhost::checkPage(check);
    std::size_t warned = 0, marked = 0;
    for (const kivhost::Diagnostic& d : check.diagnostics) {
      if (d.rule != kivhost::RuleId::kOutlier) continue;
      ++warned;
      EXPECT_NE(page.find(kivhost::formatDiagnostic(d).substr(0, 40)), std::string::npos);
    }
    for (const kivhost::CheckedEntry& e : check.entries) marked += e.outlierAxes != 0 ? 1 : 0;
    EXPECT_EQ(warned, 1u);
    EXPECT_LE(marked, warned);
  }
}

// A shrinking "num_" drops the entries past its count, and growing again
// zeroes them: what is left named, and whether the 32-bit module can hold it.
TEST(Check, TheTableFollowsEveryCount) {
  const struct {
    const char* text;
    std::int32_t tableEntries, namedEntries;
    bool beyondDll;
  } cases[] = {
      {"num_: 3\nposi: a 1 2 3 b 1 2 3 c 1 2 3\nnum_: 1\nnum_: 3\n", 3, 1, false},
      {"num_: 2\nposi: a 1 2 3 a 1 2 3\nnum_: 1\n", 1, 1, false},  // no duplicate left
      {"num_: 2\nposi: a 1 2 3 b 1 2 3\nnum_: -1\n", 0, 0, false},
      {"num_: 7064090\n", 7064090, 0, false},
      {"num_: 7064091\n", 7064091, 0, true},
      {"num_: 7064091\nnum_: 2\n", 2, 0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const kivhost::ConfigCheck check = kivhost::checkConfiguration(c.text, "f", true);
    EXPECT_EQ(check.tableEntries, c.tableEntries);
    EXPECT_EQ(check.namedEntries, c.namedEntries);
    EXPECT_EQ(check.entries.size(), static_cast<std::size_t>(c.namedEntries));
    EXPECT_EQ(check.beyondDll, c.beyondDll);
  }
}

// A second "posi" after a shrinking "num_" overwrites the kept entries; the
// duplicate check looks at the table the camera ends with.
TEST(Check, DuplicatesAreThoseOfTheFinalTable) {
  const kivhost::ConfigCheck check = kivhost::checkConfiguration(
      "num_: 2\nposi: a 1 2 3 b 1 2 3\nnum_: 3\nposi: c 1 2 3 d 1 2 3 a 1 2 3\n", "f");
  ASSERT_EQ(check.diagnostics.size(), 1u);
  EXPECT_EQ(check.diagnostics[0].line, 3);  // the second num_, nothing else
  EXPECT_EQ(check.diagnostics[0].severity, Severity::kWarning);

  const kivhost::ConfigCheck kept =
      kivhost::checkConfiguration("num_: 2\nposi: a 1 2 3 b 1 2 3\nnum_: 3\nposi: b 1 2 3\n", "f");
  ASSERT_EQ(kept.diagnostics.size(), 3u);
  // b (line 4) is entry 1 now and comes before the kept b (line 2) of entry 2.
  EXPECT_EQ(kept.diagnostics[0].line, 2);
  EXPECT_NE(kept.diagnostics[0].message.find("the entry at line 4 comes first"), std::string::npos)
      << kept.diagnostics[0].message;
}

}  // namespace
}  // namespace kivtest
