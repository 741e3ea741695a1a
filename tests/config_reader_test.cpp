// The stand-in host's configuration syntax and its reader services.
#include <cmath>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "host/config/config_syntax.h"
#include "host/config/entry_reader.h"
#include "host/report/diagnostic.h"
#include "host/text/numbers.h"
#include "test_support.h"

namespace kivtest {
namespace {

using kivhost::ConfigEntry;
using kivhost::Diagnostic;
using kivhost::EntryReader;

// Keeps the order of the findings, so a comparison with a whole list also checks the order of the
// messages and that there are no extra ones.
std::vector<std::string> formatted(const std::vector<Diagnostic>& diagnostics) {
  std::vector<std::string> lines;
  lines.reserve(diagnostics.size());
  for (const Diagnostic& d : diagnostics) lines.push_back(kivhost::formatDiagnostic(d));
  return lines;
}

// A text parsed by the host's parser: its entries (which read their values
// from the text held here) and its syntax faults.
struct Parsed {
  // The arguments are moved into the members before the body runs, so the parser is given the
  // member text and not the emptied parameter. The entries then refer to characters that live as
  // long as this object.
  Parsed(std::string inText, std::string inFile)
      : text(std::move(inText)), file(std::move(inFile)) {
    kivhost::FindingSink findings;
    kivhost::ConfigParser parser(text, file, &findings);
    // One entry is filled again on each pass and copied into the list; the loop ends when the
    // parser has no further entry.
    ConfigEntry entry;
    while (parser.next(&entry)) entries.push_back(entry);
    // Taken only after the loop, so that faults met anywhere up to the end of the text are
    // included.
    diagnostics = findings.take();
  }
  // Deleting the copies also leaves the type without implicit moves, which matters too: moving a
  // short std::string can put its characters at another address.
  Parsed(const Parsed&) = delete;  // the entries point into text
  Parsed& operator=(const Parsed&) = delete;

  const std::string text;
  const std::string file;
  std::vector<ConfigEntry> entries;
  std::vector<Diagnostic> diagnostics;
};

// "text@line:column" for every value of every entry, "KEY:" for entry starts.
std::string layout(const Parsed& config) {
  std::string text;
  for (const ConfigEntry& entry : config.entries) {
    // For "num_: 3" this gives "num_:@1:1 " and the value then adds "[3]@1:7 ": the keyword and
    // colon fill columns 1 to 5 and the blank is column 6. Each item ends in a blank, so the
    // expected texts do too.
    text += entry.keywordText + ":@" + std::to_string(entry.line) + ":" +
            std::to_string(entry.column) + " ";
    // The entry carries a span and not a list of values, so its values are split out again here by
    // a cursor of their own.
    kivhost::ValueCursor values(entry.span);
    kivhost::Token token;
    while (values.next(&token)) {
      text += "[" + token.text + "]@" + std::to_string(token.line) + ":" +
              std::to_string(token.column) + " ";
    }
  }
  return text;
}

// Columns count from 1, a tab counts as one, and a quoted value is placed at its opening quote. In
// the second row "Red Car" with its quotes fills columns 3 to 11, the tab is 12, and 0.5 stands at
// 13. A leading byte order mark takes no column, and a semicolon begins a comment even directly
// after a value.
TEST(ConfigSyntax, Tokens) {
  const struct {
    const char* text;
    const char* layout;
  } cases[] = {
      {"num_: 3\n", "num_:@1:1 [3]@1:7 "},
      {"posi:\n  \"Red Car\"\t0.5  -1\n", "posi:@1:1 [Red Car]@2:3 [0.5]@2:13 [-1]@2:18 "},
      {"posi: \"a \\\"q\\\" \\\\ b\"\n", "posi:@1:1 [a \"q\" \\ b]@1:7 "},
      {"posi: a # b c\n ; all comment\n d;e\n", "posi:@1:1 [a]@1:7 [d]@3:2 "},
      {"posi: \"# not ; a comment\"\n", "posi:@1:1 [# not ; a comment]@1:7 "},
      {"num_: 1\r\nposi:\r\n x 1 2 3\r\n",
       "num_:@1:1 [1]@1:7 posi:@2:1 [x]@3:2 [1]@3:4 [2]@3:6 [3]@3:8 "},
      {"\xEF\xBB\xBFnum_: 2", "num_:@1:1 [2]@1:7 "},
      {"num_:\n\n   7\nposi:", "num_:@1:1 [7]@3:4 posi:@4:1 "},
      {"  num_: 1\n", "num_:@1:3 [1]@1:9 "},
      {"posi: num_: x\n",
       "posi:@1:1 [num_:]@1:7 [x]@1:13 "},  // only a line's first token starts an entry
      {"\"num_:\" 1\n", ""},                // a quoted token never starts an entry
      {"", ""},
  };
  for (const auto& c : cases) {
    const Parsed config(c.text, "f.txt");
    EXPECT_EQ(layout(config), c.layout) << c.text;
    // Rows that expect no entries are left out of the fault check, since the quoted keyword row
    // has values that belong to no entry.
    if (c.layout[0] != '\0') {
      // The message is built only when the expectation fails, and then there is at least one
      // finding, so the index 0 is valid.
      EXPECT_TRUE(config.diagnostics.empty()) << c.text << ": " << formatted(config.diagnostics)[0];
    }
  }
}

// The third keyword has bytes below and above the ASCII text range. A byte 0xFF widened as a
// signed char would set all the higher bits and spoil the 0x01 in front of it.
TEST(ConfigSyntax, FourCCIsFirstByteMostSignificant) {
  const Parsed config("num_: 1\nposi:\n\x01\xFFz~: x\n", "f.txt");
  ASSERT_EQ(config.entries.size(), 3u);
  EXPECT_EQ(config.entries[0].keyword, kiv::kKeywordCount);
  EXPECT_EQ(config.entries[1].keyword, kiv::kKeywordPositions);
  // The bytes 01, FF, 'z' (7A) and '~' (7E), taken from the highest place down.
  EXPECT_EQ(config.entries[2].keyword, 0x01FF7A7Eu);
  EXPECT_EQ(kivhost::fourCCText(0x01FF7A7Eu), "\\x01\\xFFz~");
}

// Only the first finding of each text is compared, so a row does not fix what may follow from the
// same fault. An unterminated quote is placed where the line ends, not where the quote opens: in
// the first row the quote is at column 7, its 13 characters fill 8 to 20, and the fault is at 21.
TEST(ConfigSyntax, Errors) {
  const struct {
    const char* text;
    const char* diagnostic;
  } cases[] = {
      {"posi: \"Red Car 1 2 3\n",
       "f.txt:1:21: error: unterminated quoted text: the line ends before the closing \" (a "
       "quoted text does not go on to the next line) [C002 unterminated-quote]"},
      {"posi: \"a\\tb\" 1\n",
       "f.txt:1:9: error: unknown escape '\\t' in quoted text: only \\\" and \\\\ are escapes; "
       "write \\\\ for a backslash [C001 unknown-escape]"},
      {"3 4\nnum_: 3\n",
       "f.txt:1:1: error: value '3' before the first keyword entry (a line starting with four "
       "bytes and ':') [C005 value-before-entry]"},
      {"posi: Red\"Car 1\n",
       "f.txt:1:10: error: a quote inside a value: put the whole value in quotes [C004 "
       "quote-inside-value]"},
      {"posi: \"Red\"Car 1\n",
       "f.txt:1:12: error: expected a blank after the closing quote [C003 no-blank-after-quote]"},
      {"\xEF\xBB\xBF  \"x\r\n",
       "f.txt:1:5: error: unterminated quoted text: the line ends before the closing \" (a "
       "quoted text does not go on to the next line) [C002 unterminated-quote]"},
  };
  for (const auto& c : cases) {
    const Parsed config(c.text, "f.txt");
    ASSERT_FALSE(config.diagnostics.empty()) << c.text;
    EXPECT_EQ(formatted(config.diagnostics)[0], c.diagnostic) << c.text;
  }
}

// Each text goes through both parsers, as the ranges differ: 2147483648 is one more than a 32-bit
// integer holds but is a valid real, while 1e999 is too large for a double and is refused by both.
TEST(ConfigNumbers, IntegersAndReals) {
  const struct {
    const char* text;
    bool isInteger;
    std::int32_t integer;
    bool isReal;
    double real;
  } cases[] = {
      {"42", true, 42, true, 42.0},
      {"+7", true, 7, true, 7.0},
      {"-2147483648", true, INT32_MIN, true, -2147483648.0},
      {"2147483647", true, INT32_MAX, true, 2147483647.0},
      {"2147483648", false, 0, true, 2147483648.0},
      {"-0.35", false, 0, true, -0.35},
      {"1e3", false, 0, true, 1000.0},
      {".5", false, 0, true, 0.5},
      {"1,5", false, 0, false, 0},
      {"0x10", false, 0, false, 0},
      {"1.5e", false, 0, false, 0},
      {"+-1", false, 0, false, 0},
      {"-", false, 0, false, 0},
      {"", false, 0, false, 0},
      {"12abc", false, 0, false, 0},
      {"1e999", false, 0, false, 0},
  };
  for (const auto& c : cases) {
    // No row holds 99, so a parser that stores something before it refuses the text is caught by
    // the comparisons below.
    std::int32_t integer = 99;
    double real = 99;
    EXPECT_EQ(kivhost::parseInteger(c.text, &integer), c.isInteger) << c.text;
    EXPECT_EQ(integer, c.isInteger ? c.integer : 99) << c.text;
    EXPECT_EQ(kivhost::parseReal(c.text, &real), c.isReal) << c.text;
    EXPECT_EQ(real, c.isReal ? c.real : 99) << c.text;
  }
  // These stand outside the table because a NaN is unequal even to itself and could not pass an
  // equality check.
  double real = 0;
  EXPECT_TRUE(kivhost::parseReal("nan", &real) && std::isnan(real));
  EXPECT_TRUE(kivhost::parseReal("-inf", &real) && std::isinf(real) && real < 0);
}

// A failed read stores nothing, answers false and still consumes its value;
// reads past the end say which value was missing; leftovers are a warning.
TEST(ConfigReader, ReadsConsumeOnFailureAndReportWhere) {
  const Parsed config("posi:\n  abc 1.5 \"2\"\n", "f.txt");
  std::vector<Diagnostic> diagnostics;
  EntryReader reader(config.entries[0], config.file, &diagnostics);
  std::int32_t integer = 5;
  double real = 6;
  EXPECT_FALSE(reader.readInteger(&integer));  // abc
  EXPECT_EQ(integer, 5);
  EXPECT_FALSE(reader.readInteger(&integer));  // 1.5
  EXPECT_FALSE(reader.readInteger(&integer));  // quoted "2" is a text
  EXPECT_FALSE(reader.readReal(&real));        // none left
  EXPECT_EQ(real, 6);
  EXPECT_EQ(formatted(diagnostics),
            (std::vector<std::string>{
                "f.txt:2:3: error: expected a decimal integer (32-bit), found 'abc' [C015 "
                "malformed-integer]",
                "f.txt:2:7: error: expected a decimal integer (32-bit), found '1.5' [C015 "
                "malformed-integer]",
                "f.txt:2:11: error: expected a decimal integer, found the text '2' in double "
                "quotes: numbers take no quotes; write 2 [C013 quoted-number]",
                "f.txt:1:1: error: value missing: posi: expected a real as value 4, but the "
                "entry has only 3 [C012 value-missing]"}));

  const Parsed more("num_: 3 4 five\n", "g.txt");
  // The second reader reports into the same list, which must be empty for the comparison below to
  // see its findings alone.
  diagnostics.clear();
  EntryReader counting(more.entries[0], more.file, &diagnostics);
  EXPECT_TRUE(counting.readInteger(&integer));
  EXPECT_EQ(integer, 3);
  // Leftovers are reported by this call: after 3 is read, '4' at column 9 and 'five' remain, and
  // one warning covers both.
  counting.finish();
  EXPECT_EQ(formatted(diagnostics),
            (std::vector<std::string>{"g.txt:1:9: warning: value left over: num_: 2 values were "
                                      "not read, starting with '4' [C022 value-left-over]"}));
}

// A reader that looks ahead (as far as it likes, again and again) reads the
// same values at the same places as one that does not, and a reader that
// follows another stands where that one does.
TEST(ConfigReader, LookingAheadAndFollowingChangeNoRead) {
  // The entry has 29 values on four lines, so looking 40 ahead runs past the end from the very
  // first value, and 17 does so only later on.
  const Parsed config(
      "posi:\n  \"Red Car\" 1.5 -2 3e1\n  Blue 1,5 \"2\" x\n  \"Green\" 1 2 3 4 5 6 7 8 9 10 11 "
      "12\n"
      "  13 14 15 16 17 18 19 20\n",
      "f.txt");
  const auto describe = [](const kivhost::Token* t) {
    return t == nullptr ? std::string("none")
                        : t->text + "@" + std::to_string(t->line) + ":" + std::to_string(t->column);
  };
  // Reads every value as text, looking ahead `ahead` values before each read.
  const auto readAll = [&](std::size_t ahead, std::vector<Diagnostic>* diagnostics) {
    EntryReader reader(config.entries[0], config.file, diagnostics);
    std::string seen;
    // Ends only because each read consumes its value even when it fails.
    for (std::size_t i = 0; reader.peek() != nullptr; ++i) {
      std::size_t looked = 0;
      std::string visited;
      // The callback's answer decides whether the look goes on: with `ahead` at 3 it answers true,
      // true, false, and three values are visited.
      reader.lookAhead([&](const kivhost::Token& t) {
        visited += describe(&t) + " ";
        return ++looked < ahead;
      });
      // Asked after the look, so a look that consumed anything would show up as a wrong place
      // here.
      seen += describe(reader.peek()) + " (" + visited + ") ";
      double real = 0.0;
      // The values at 1, 4, 7 and so on are read as reals. Those at 4 and 7 are Blue and x, so
      // failed reads and their findings are part of the comparison.
      if (i % 3 == 1) {
        reader.readReal(&real);
      } else {
        // Room for seven characters and the NUL, which "Red Car" fills exactly.
        char text[8];
        reader.readText(text, sizeof text);
      }
    }
    return seen;
  };
  std::vector<Diagnostic> plain;
  const std::string expected = readAll(0, &plain);
  for (const std::size_t ahead :
       {std::size_t{1}, std::size_t{3}, std::size_t{17}, std::size_t{40}}) {
    std::vector<Diagnostic> looking;
    std::string seen = readAll(ahead, &looking);
    // The visits differ by how far each looked; the values read do not.
    EXPECT_EQ(formatted(looking), formatted(plain)) << ahead;
    // Drops the visits in parentheses and keeps the places: "Red Car@2:3 (...) " becomes "Red
    // Car@2:3;". This relies on no value containing " (" or ") ".
    const auto reads = [](const std::string& text) {
      std::string kept;
      for (std::size_t at = 0; at < text.size();) {
        const std::size_t open = text.find(" (", at);
        kept += text.substr(at, open - at) + ";";
        at = text.find(") ", open) + 2;
      }
      return kept;
    };
    EXPECT_EQ(reads(seen), reads(expected)) << ahead;
  }
  // Two empty results would also be equal, so this makes sure that values were really read.
  EXPECT_NE(expected.find("Red Car@2:3 ("), std::string::npos) << expected;

  std::vector<Diagnostic> ignored;
  EntryReader leader(config.entries[0], config.file, &ignored);
  EntryReader follower(config.entries[0], config.file, nullptr);
  // Both readers have looked to the end before the follow, from different places, so whatever the
  // follower saw ahead must not change where it ends up.
  follower.lookAhead([](const kivhost::Token&) { return true; });
  for (int i = 0; i < 6; ++i) leader.skip();
  leader.lookAhead([](const kivhost::Token&) { return true; });
  follower.follow(leader);
  // The count of consumed values is taken over as well, although the follower itself has skipped
  // none.
  EXPECT_EQ(follower.consumed(), 6u);
  EXPECT_EQ(describe(follower.peek()), describe(leader.peek()));
  // Each reader skips the quoted 2 for itself; if the two shared a position, one of them would
  // already be past x.
  follower.skip();
  leader.skip();
  EXPECT_EQ(describe(follower.peek()), "x@3:16");
  EXPECT_EQ(describe(leader.peek()), "x@3:16");
}

// Every way a read fails leaves the destination as it was: the camera counts
// on that to keep its count, names and coordinates.
TEST(ConfigReader, AFailedReadStoresNothing) {
  // Six values for eight reads: the first six each fail on a value of their own, and the last two
  // find the entry used up.
  const Parsed config("posi: abc 1e400 \"3\" 2147483648 1,5 x\n", "f.txt");
  std::vector<Diagnostic> diagnostics;
  EntryReader reader(config.entries[0], config.file, &diagnostics);
  double real = 6.5;
  std::int32_t integer = 5;
  char text[48] = "kept";
  EXPECT_FALSE(reader.readReal(&real));        // abc
  EXPECT_FALSE(reader.readReal(&real));        // out of range
  EXPECT_FALSE(reader.readReal(&real));        // quoted
  EXPECT_FALSE(reader.readInteger(&integer));  // out of range
  EXPECT_FALSE(reader.readReal(&real));        // decimal comma
  EXPECT_FALSE(reader.readText(text, 0));      // no room: x is consumed all the same
  EXPECT_FALSE(reader.readText(text, 48));     // none left
  EXPECT_FALSE(reader.readInteger(&integer));  // none left
  EXPECT_EQ(real, 6.5);
  EXPECT_EQ(integer, 5);
  EXPECT_STREQ(text, "kept");
}

TEST(ConfigReader, TextIsCutToFitAndAlwaysTerminated) {
  const std::string longName(60, 'x');
  const Parsed config("posi: " + longName + " ab ab\n", "f.txt");
  std::vector<Diagnostic> diagnostics;
  EntryReader reader(config.entries[0], config.file, &diagnostics);
  char text[48];
  // Filled with a non-zero byte, so that a NUL found afterwards must have been written by the
  // read.
  std::memset(text, '#', sizeof text);
  EXPECT_TRUE(reader.readText(text, 48));
  // 48 bytes of room leave 47 for the name and one for the NUL. The cut is a warning and the read
  // still succeeds.
  EXPECT_EQ(std::string(text), std::string(47, 'x'));
  ASSERT_EQ(diagnostics.size(), 1u);
  EXPECT_EQ(formatted(diagnostics)[0].substr(0, 41), "f.txt:1:7: warning: text of 60 bytes cut ");
  // An exact fit: two characters and the NUL.
  EXPECT_TRUE(reader.readText(text, 3));
  EXPECT_STREQ(text, "ab");
  EXPECT_FALSE(reader.readText(text, 0)) << "no room even for the NUL";
}

}  // namespace
}  // namespace kivtest
