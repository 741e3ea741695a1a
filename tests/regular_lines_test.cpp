// Regular lines (a name and three reals, nothing else) take a quick way
// through the parser, the reader and the check, and the host's reader serves
// them to a module whole. These tests hold that way to the slow one it stands
// in for: which lines count as regular, and on every fixture and on mixtures
// of regular lines with near-regular ones, the same findings and the same
// table either way, and the same values served.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "host/check/config_check.h"
#include "host/config/config_syntax.h"
#include "host/report/diagnostic_output.h"
#include "tests/check_files.h"
#include "tests/fixtures/reader_agreement.h"

namespace {

using kivtest::readFile;

struct LineCase {
  std::string line;
  bool regular;
};

TEST(RegularLines, WhichLinesAreRegular) {
  const LineCase cases[] = {
      {R"("Object 12345" 0.25 1.5 -3.75)", true},
      {"Blue 0.1 1.05 -0.3", true},
      {"\t Blue\t0.1  1.05\v-0.3 \f", true},
      {"Blue 1 2 3   # a comment", true},
      {"Blue 1 2 3 ;comment", true},
      {R"("Car: red" 1 2 3)", true},  // a colon in quotes starts no entry
      {"Blue 1 2 3#glued", false},    // a comment glued to a value
      {"Blue#1 1 2 3", false},
      {R"("Blue"#x 1 2 3)", false},
      // The carriage return of a CRLF line end is a blank; any other is not.
      {"Blue 1 2 3\r", true},
      {"Blue 1 2 3 # a comment\r", true},
      {"Blue 1 2 3 \t\r", true},
      {"Blue 1 2 3\r\r", false},
      {"Blue 1 2 3\r ", false},
      {"Blue 1 2\r3", false},
      {"Blue 1 2 \r", false},
      {"\"Blue\r\" 1 2 3", false},
      {"\r", false},
      {"Blue 1 2", false},
      {"Blue 1 2 3 4", false},
      {"Red Car 1 2 3", false},
      {"posi: Blue 1 2 3", false},
      {"num_:1 Blue 1 2", false},
      {"Car:1 1 2 3", false},
      {"Blue : 1 2", false},
      {R"("Blue" "1" 2 3)", false},
      {R"("Blue"1 2 3 4)", false},
      {R"("Bl\"ue" 1 2 3)", false},  // escapes
      {R"("Bl\\ue" 1 2 3)", false},
      {R"(Bl\ue 1 2 3)", false},
      {R"(Bl"ue 1 2 3)", false},
      {R"("Blue 1 2 3)", false},
      {R"("" 1 2 3)", false},  // an empty name
      {"Bl\xC3\xA9u 1 2 3", false},
      {"\"Bl\xC2\xA0u\" 1 2 3", false},
      {std::string("Bl\0ue 1 2 3", 11), false},
      {"", false},
      {"   # only a comment", false},
  };
  for (const LineCase& c : cases) {
    kivhost::RegularLine regular;
    EXPECT_EQ(kivhost::scanRegularLine(c.line, &regular), c.regular) << c.line;
  }
  // A name of 47 bytes is kept whole; one of 48 would be cut.
  kivhost::RegularLine regular;
  EXPECT_TRUE(kivhost::scanRegularLine(std::string(47, 'n') + " 1 2 3", &regular));
  EXPECT_FALSE(kivhost::scanRegularLine(std::string(48, 'n') + " 1 2 3", &regular));
  EXPECT_FALSE(kivhost::scanRegularLine("\"" + std::string(48, 'n') + "\" 1 2 3", &regular));
  ASSERT_TRUE(kivhost::scanRegularLine(R"(  "Red Car"  0.5 -1 2e3 # x)", &regular));
  EXPECT_EQ(regular.tokenBegin, 2u);
  EXPECT_EQ(regular.tokenLength, 9u);
  EXPECT_EQ(regular.nameBegin, 3u);
  EXPECT_EQ(regular.nameLength, 7u);
  EXPECT_TRUE(regular.quoted);
  EXPECT_EQ(regular.valueBegin[2], 20u);
  EXPECT_EQ(regular.valueLength[2], 3u);
}

// Everything a check gives that the output shows or a later rule reads: each
// finding whole (place, rule, message, length, order, notes, fix-its), the
// counts, and each entry of the table.
std::string describe(const kivhost::ConfigCheck& check, const std::string& text) {
  std::ostringstream out;
  for (const kivhost::Diagnostic& d : check.diagnostics) {
    out << kivhost::formatDiagnostic(d) << " len=" << d.length << " order=" << d.orderLine << ':'
        << d.orderColumn << '\n';
    for (const kivhost::Note& n : d.notes) {
      out << "  note " << n.line << ':' << n.column << '+' << n.length << ' ' << n.message << '\n';
    }
    for (const kivhost::FixIt& f : d.fixIts) {
      out << "  fix " << f.line << ':' << f.column << '+' << f.length << ' ' << f.replacement
          << '\n';
    }
  }
  kivhost::writeDiagnostics(out, check.diagnostics, text, 0, check.notKept);
  out << check.errors << ' ' << check.warnings << ' ' << check.notKept.errors << ' '
      << check.notKept.warnings << ' ' << check.tableEntries << ' ' << check.namedEntries << ' '
      << check.beyondDll << '\n';
  for (const kivhost::CheckedEntry& e : check.entries) {
    out << e.name() << ' ' << e.x << ' ' << e.y << ' ' << e.z << ' ' << e.line << ':' << e.column
        << '+' << e.length << ' ' << e.firstLineOfName << ' ' << e.posi << e.named << e.cut
        << int{e.coordinatesRead} << e.outOfStep << int{e.outlierAxes} << '\n';
  }
  return out.str();
}

// The check of text the quick way and the slow way; "" when they agree,
// else both descriptions.
std::string disagreement(const std::string& text, const kivhost::FindingLimit& limit) {
  kivhost::setRegularLinesFast(true);
  const std::string fast = describe(kivhost::checkConfiguration(text, "f.txt", true, limit), text);
  kivhost::setRegularLinesFast(false);
  const std::string slow = describe(kivhost::checkConfiguration(text, "f.txt", true, limit), text);
  kivhost::setRegularLinesFast(true);
  return fast == slow ? std::string() : "quick:\n" + fast + "slow:\n" + slow;
}

void expectAgreement(const std::string& text, const std::string& what) {
  kivhost::FindingLimit few;
  few.maxErrors = 3;
  kivhost::FindingLimit errorsOnly;
  errorsOnly.keepWarnings = false;
  for (const kivhost::FindingLimit& limit : {kivhost::FindingLimit{}, few, errorsOnly}) {
    const std::string differs = disagreement(text, limit);
    EXPECT_EQ(differs, "") << what;
    if (!differs.empty()) return;
  }
}

TEST(RegularLines, EveryFixtureChecksAlikeEitherWay) {
  const std::filesystem::path source(KIVCAM_SOURCE_DIR);
  std::size_t files = 0;
  for (const char* folder :
       {"tests/data", "examples", "fuzz/corpus/fuzz_check", "fuzz/corpus/fuzz_config"}) {
    for (const auto& item : std::filesystem::recursive_directory_iterator(source / folder)) {
      if (!item.is_regular_file()) continue;
      const std::string name = item.path().string();
      if (item.path().extension() != ".txt" && name.find("fuzz/corpus") == std::string::npos) {
        continue;
      }
      const std::string text = readFile(name);
      expectAgreement(text, name);
      // The host's reader, serving regular records whole, reads as it does
      // value by value (and as the whole-file parse does).
      EXPECT_EQ(kivfixtures::readerDisagreement(text), "") << name;
      ++files;
    }
  }
  EXPECT_GT(files, 50u);  // the folders were found
}

// Lines next to regular ones that the quick way must leave to the slow one,
// or take to the same effect: each put among regular lines at the start,
// inside and at the end of a posi, under a count that fits, one too small
// and one too large.
TEST(RegularLines, NearRegularLinesAmongRegularOnesCheckAlike) {
  const char* const odd[] = {
      "Blue 1 2 3\r",
      "Blue 1 2 3\r\r",
      "Blue 1 2 3 # c\r",
      "Blue 1 2 \r",
      "posi:\r",
      "Red Car 1 2 3",
      "Blue 1 2",
      "Blue 1 2 3 4",
      "Blue 1 2 3 4 5 6 7",
      "Blue 1 2 3 Green 4 5 6",
      "Blue#1 1 2 3",
      "Blue 1 2 3#x",
      "1.5 1 2 3",
      "nan 1 2 3",
      "\"1.5\" 1 2 3",
      "Blue nan 2 3",
      "Blue 1 inf 3",
      "Blue 1 2 3e9",
      "Blue 1 2 -2147483648",
      "Blue 1 2 2147483647.5",
      "Blue 1e-400 2 3",
      "Blue 1e400 2 3",
      "Blue 1,5 2 3",
      "Blue 1 \"2\" 3",
      "Blue 1.20-0.35 3",
      "\"Bl\\\"ue\" 1 2 3",
      "\"Blue 1 2 3",
      "Bl\"ue 1 2 3",
      "\"\" 1 2 3",
      "Object 7 1 2 3",  // a duplicate name, with a word after it
      "\"Object 7\" 1 2 3",
      "\"Object 7\" 1 2 300",  // an outlier
      "\"Object 7\" 1 2 0.375",
      "NNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNN 1 2 3",
      "NNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNN 1 2 3",
      "posi 1 2 3",
      "pos: 1 2 3",
      "num_:4",
      "num_: 2",
      "posi:",
      "posx:",
      "# a comment",
      "",
      "   ",
      "Blue 1 2 3 # fine",
      "\"Object 2\" 1 2 3",
      "Bl\xC2\xA0ue 1 2 3",
      "\"Bl\xE2\x80\x8Bue\" 1 2 3",
  };
  const auto regular = [](int i) {
    return "\"Object " + std::to_string(i) + "\" 0.25 1.5 -" + std::to_string(i % 7) + ".75\n";
  };
  constexpr int kLines = 12;
  for (const char* line : odd) {
    for (const int at : {0, 5, kLines}) {
      for (const int count : {kLines + 1, kLines, kLines + 2}) {
        std::string text = "num_: " + std::to_string(count) + "\nposi:\n";
        for (int i = 0; i < kLines; ++i) {
          if (i == at) text += std::string(line) + "\n";
          text += regular(i);
        }
        if (at == kLines) text += line;  // the last line, without its '\n'
        expectAgreement(text, text);
        EXPECT_EQ(kivfixtures::readerDisagreement(text), "") << text;
      }
    }
  }
  // Records on the header's line, a second posi, a block meant as posi, and
  // CRLF line ends throughout.
  expectAgreement("num_: 3\nposi: A 1 2 3\nB 1 2 3\nC 1 2 3\n", "header line");
  expectAgreement("num_: 2\nposi:\nA 1 2 3\nB 1 2 3\nposi:\nC 1 2 3\nD 4 5 6\n", "second posi");
  expectAgreement("num_: 2\npoxi:\nA 1 2 3\nB 1 2 3 4\n", "block meant as posi");
  const std::string crlf = "num_: 3\r\nposi:\r\nA 1 2 3\r\n\"B C\" 1 2 3 # c\r\nD 1 2 3\r";
  expectAgreement(crlf, "CRLF");
  EXPECT_EQ(kivfixtures::readerDisagreement(crlf), "");
  expectAgreement("posi:\nA 1 2 3\nnum_: 1\n", "posi before num_");
  expectAgreement("num_: 0\nposi:\nA 1 2 3\n", "zero count");
}

}  // namespace
