// The command lines of kivcam-host: the shared parser, what every subcommand
// answers to --help and --version, usage errors, check's inputs, --quiet and
// colour. The subcommands are called in-process.
#include "host/program/command_line.h"

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "host/check/check_command.h"
#include "host/report/terminal_color.h"
#include "host/run/run_command.h"
#include "host/text/text_format.h"
#include "host/validate/validate_command.h"
#include "test_support.h"

namespace kivtest {
namespace {

namespace fs = std::filesystem;

using Command = int (*)(const kivhost::Arguments&, std::ostream&, std::ostream&);

struct Outcome {
  int status;
  std::string out;
  std::string err;
};

Outcome call(Command command, const kivhost::Arguments& args) {
  std::ostringstream out, err;
  const int status = command(args, out, err);
  return {status, out.str(), err.str()};
}

std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// text with every run of blanks and line breaks made one blank.
std::string words(const std::string& text) {
  std::istringstream in(text);
  std::string joined;
  for (std::string word; in >> word;) joined += (joined.empty() ? "" : " ") + word;
  return joined;
}

// A folder of its own under the system's temporary folder, removed at the end.
class TempFolder {
 public:
  TempFolder() {
    std::random_device random;
    path_ = fs::temp_directory_path() / ("kivcam-cli-" + std::to_string(random()));
    fs::create_directories(path_);
  }
  ~TempFolder() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  std::string write(const std::string& name, const std::string& contents) const {
    const fs::path file = path_ / name;
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << contents;
    return file.string();
  }
  std::string path() const { return path_.string(); }

 private:
  fs::path path_;
};

// The options of a small command line, and what parsing made of them.
struct Parsed {
  std::optional<int> status;
  std::string out, err;
  std::string text = "default";
  int number = 7;
  bool flag = false;
  std::size_t chosen = 99;
  std::vector<std::string> files;
};

Parsed parseSample(const kivhost::Arguments& args) {
  Parsed parsed;
  kivhost::CommandLine line("sample", "Does what samples do.");
  line.text("--text", &parsed.text, "WORD", "a word");
  line.integer("--number", &parsed.number, "N", -5, 50, "a number");
  line.flag("--flag", &parsed.flag, "a flag");
  line.choice("--pick", {"one", "two", "three"}, "WHICH", "a choice",
              [&parsed](std::size_t index) { parsed.chosen = index; });
  line.positionals("FILE", &parsed.files, "files");
  line.excludes("--flag", "--pick");
  std::ostringstream out, err;
  parsed.status = line.parse(args, out, err);
  parsed.out = out.str();
  parsed.err = err.str();
  return parsed;
}

TEST(CommandLine, ValuesTakeBothFormsAndKeepTheirDefaults) {
  const Parsed spaced = parseSample({"--text", "a b", "--number", "-3", "--pick", "two", "x"});
  const Parsed joined = parseSample({"--text=a b", "--number=-3", "--pick=two", "x"});
  for (const Parsed& p : {spaced, joined}) {
    EXPECT_FALSE(p.status.has_value()) << p.err;
    EXPECT_EQ(p.text, "a b");
    EXPECT_EQ(p.number, -3);
    EXPECT_EQ(p.chosen, 1u);
    EXPECT_EQ(p.files, std::vector<std::string>{"x"});
  }
  const Parsed none = parseSample({});
  EXPECT_FALSE(none.status.has_value());
  EXPECT_EQ(none.text, "default");
  EXPECT_EQ(none.number, 7);
  EXPECT_FALSE(none.flag);
  // The last of a repeated option counts; after "--" everything is an
  // argument, "-" (standard input) is one anyway.
  const Parsed repeated = parseSample({"--text", "a", "--text=b", "-", "--", "--flag", "-x"});
  EXPECT_FALSE(repeated.status.has_value()) << repeated.err;
  EXPECT_EQ(repeated.text, "b");
  EXPECT_FALSE(repeated.flag);
  EXPECT_EQ(repeated.files, (std::vector<std::string>{"-", "--flag", "-x"}));
  // Only the value that counts is checked: an earlier one is passed over.
  const Parsed overridden =
      parseSample({"--number", "x", "--number=3", "--pick", "four", "--pick", "one"});
  EXPECT_FALSE(overridden.status.has_value()) << overridden.err;
  EXPECT_EQ(overridden.number, 3);
  EXPECT_EQ(overridden.chosen, 0u);
  // A path that starts with a slash is an argument on every platform.
  EXPECT_EQ(parseSample({"/tmp/x.txt"}).files, std::vector<std::string>{"/tmp/x.txt"});
}

TEST(CommandLine, UsageErrorsAreOneLineWithAHint) {
  const struct {
    kivhost::Arguments args;
    const char* message;
  } cases[] = {
      {{"--txt", "a"}, "unknown option '--txt'; did you mean --text?"},
      {{"--verbose"}, "unknown option '--verbose'"},
      {{"-q"}, "unknown option '-q'"},
      {{"--text"}, "option --text needs a value"},
      // "--text=" must not take the next argument as its value.
      {{"--text=", "file.txt"}, "option --text needs a value, not an empty text"},
      {{"--text", ""}, "option --text needs a value, not an empty text"},
      {{"--number", "x"}, "option --number takes a whole number, not 'x'"},
      {{"--number=51"}, "option --number takes a whole number, not '51'"},
      {{"--number", "0x10"}, "option --number takes a whole number, not '0x10'"},
      {{"--pick", "four"}, "option --pick takes one, two or three, not 'four'"},
      {{"--flag=x"}, "option --flag takes no value, not 'x'"},
      {{"--flag", "--pick", "one"}, "options --flag and --pick cannot be given together"},
  };
  for (const auto& c : cases) {
    const Parsed parsed = parseSample(c.args);
    EXPECT_EQ(parsed.status, kivhost::kExitUsage) << c.message;
    EXPECT_EQ(parsed.out, "");
    EXPECT_EQ(parsed.err, std::string("kivcam-host sample: ") + c.message +
                              " (try kivcam-host sample --help)\n");
  }
}

TEST(CommandLine, HelpAndVersionAnswerWhateverElseIsGiven) {
  for (const kivhost::Arguments& args : std::vector<kivhost::Arguments>{
           {"--number", "x", "--help"}, {"-h", "--flag", "--pick", "one"}, {"--help", "--txt"}}) {
    const Parsed help = parseSample(args);
    EXPECT_EQ(help.status, kivhost::kExitOk) << help.err;
    EXPECT_EQ(help.out.rfind("usage: kivcam-host sample [--text WORD]", 0), 0u) << help.out;
  }
  const Parsed version = parseSample({"--pick=four", "--version"});
  EXPECT_EQ(version.status, kivhost::kExitOk) << version.err;
  EXPECT_EQ(version.out, std::string("kivcam-host ") + kivhost::kivcamVersion() + "\n");
  // An unknown option is said before a refused value.
  EXPECT_EQ(parseSample({"--number", "x", "--txt"}).err,
            "kivcam-host sample: unknown option '--txt'; did you mean --text? (try kivcam-host "
            "sample --help)\n");
}

// The "did you mean" of options, commands, keywords and object names.
TEST(NearestName, TheNearestWithinTheLimitAndTheFirstOfEquals) {
  const std::vector<std::string_view> names = {"--json", "--jobs", "--quiet", "axxd", "abcx"};
  const struct {
    const char* word;
    std::size_t limit;
    std::size_t expected;  // names.size(): none
  } cases[] = {
      {"--json", 2, 0},   // itself
      {"--jsno", 1, 0},   // two neighbours swapped: one edit
      {"--jsn", 1, 0},    // one left out
      {"--jo", 2, 0},     // as near to --json as to --jobs: the first
      {"--jobz", 1, 1},   // one substituted
      {"--quite", 1, 2},  // swapped
      {"abcd", 2, 4},     // a nearer later name beats an earlier one within the limit
      {"--q", 2, 5},      // five edits from --quiet
      {"", 2, 5},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(kivhost::nearestName(c.word, names, c.limit), c.expected) << c.word;
  }
  EXPECT_EQ(kivhost::nearestName("x", {}, 2), 0u);
}

const struct Subcommand {
  const char* name;
  Command command;
  kivhost::CommandOverview (*overview)();
  const char* quiet;  // what its --help says --quiet leaves, in its own words
} kSubcommands[] = {
    {"run", kivhost::runCommand, kivhost::runOverview, "no frame table"},
    {"check", kivhost::checkCommand, kivhost::checkOverview, "the errors, no warnings"},
    {"validate", kivhost::validateCommand, kivhost::validateOverview,
     "the checks that did not pass"},
};

TEST(Subcommands, HelpAndVersionComeFromTheDeclarations) {
  for (const Subcommand& s : kSubcommands) {
    SCOPED_TRACE(s.name);
    for (const char* option : {"--help", "-h"}) {
      const Outcome help = call(s.command, {option, "--no-such-option"});
      EXPECT_EQ(help.status, kivhost::kExitOk);
      EXPECT_EQ(help.err, "");
      const std::vector<std::string> lines = linesOf(help.out);
      ASSERT_FALSE(lines.empty());
      EXPECT_EQ(lines[0].rfind(std::string("usage: kivcam-host ") + s.name + " [", 0), 0u);
      // Every option of the usage line has its help, and every line fits a
      // console of 80 columns.
      const std::string usage = help.out.substr(0, help.out.find("\n\n"));
      for (std::size_t at = usage.find("[--"); at != std::string::npos;
           at = usage.find("[--", at + 1)) {
        const std::string listed = usage.substr(at + 1, usage.find_first_of(" ]", at) - at - 1);
        EXPECT_NE(help.out.find("\n  " + listed + " "), std::string::npos) << listed;
      }
      EXPECT_NE(help.out.find("\n  --version "), std::string::npos);
      // --quiet says what it does to this command's output, not another's.
      const std::string quiet = help.out.substr(help.out.find("\n  --quiet "), 160);
      EXPECT_NE(words(quiet).find(s.quiet), std::string::npos) << quiet;
      EXPECT_NE(help.out.find("exit status:"), std::string::npos);
      for (const std::string& line : lines) EXPECT_LE(line.size(), 79u) << line;
      // The program's list of commands shows the same synopsis.
      EXPECT_EQ(words(s.overview().synopsis),
                words(usage.substr(std::string("usage: kivcam-host ").size())));
    }
    const Outcome version = call(s.command, {"--version"});
    EXPECT_EQ(version.status, kivhost::kExitOk);
    EXPECT_EQ(version.out, std::string("kivcam-host ") + kivhost::kivcamVersion() + "\n");
  }
}

TEST(Subcommands, UsageErrors) {
  const std::string good = dataPath("check/good.txt");
  const struct {
    Command command;
    kivhost::Arguments args;
    const char* line;  // the whole line on standard error
  } cases[] = {
      {kivhost::checkCommand,
       {"--jsn", good},
       "kivcam-host check: unknown option '--jsn'; did you mean --json? (try kivcam-host check "
       "--help)"},
      {kivhost::checkCommand,
       {},
       "kivcam-host check: no file given (try kivcam-host check --help)"},
      {kivhost::checkCommand,
       {"--html", "p.html", good, good},
       "kivcam-host check: --html draws one file, and 2 are given (try kivcam-host check --help)"},
      {kivhost::checkCommand,
       {"-", "-"},
       "kivcam-host check: standard input (-) can be read only once (try kivcam-host check "
       "--help)"},
      {kivhost::checkCommand,
       {"--quiet", "--json", good},
       "kivcam-host check: options --json and --quiet cannot be given together (try kivcam-host "
       "check --help)"},
      {kivhost::checkCommand,
       {"--max-errors=-1", good},
       "kivcam-host check: option --max-errors takes a number of errors (0 for no limit), not "
       "'-1' (try kivcam-host check --help)"},
      {kivhost::runCommand,
       {"--color", "yes"},
       "kivcam-host run: option --color takes auto, always or never, not 'yes' (try kivcam-host "
       "run --help)"},
      {kivhost::validateCommand,
       {"--module=a.dll", "b.dll"},
       "kivcam-host validate: two modules given ('a.dll' and 'b.dll'): one at a time (try "
       "kivcam-host validate --help)"},
      {kivhost::validateCommand,
       {"--module="},
       "kivcam-host validate: option --module needs a value, not an empty text (try kivcam-host "
       "validate --help)"},
      {kivhost::validateCommand,
       {"--timeout", "0"},
       "kivcam-host validate: option --timeout takes whole seconds from 1 to 3600, not '0' (try "
       "kivcam-host validate --help)"},
      {kivhost::validateCommand,
       {"a.dll", "b.dll"},
       "kivcam-host validate: unexpected argument 'b.dll' (try kivcam-host validate --help)"},
      // What the arguments hold is quoted, never sent to the terminal: a
      // control character (an escape, a line end) or a byte that is not
      // UTF-8 is shown as \xNN, and the line stays one line.
      {kivhost::checkCommand,
       {"--j\x1b]0;title\x07son", good},
       "kivcam-host check: unknown option '--j\\x1B]0;title\\x07son' (try kivcam-host check "
       "--help)"},
      {kivhost::runCommand,
       {"--color", "al\nways\xff"},
       "kivcam-host run: option --color takes auto, always or never, not 'al\\x0Aways\\xFF' (try "
       "kivcam-host run --help)"},
      {kivhost::validateCommand,
       {"a.dll", "b\x1b[2J.dll"},
       "kivcam-host validate: unexpected argument 'b\\x1B[2J.dll' (try kivcam-host validate "
       "--help)"},
      {kivhost::runCommand,
       {"--session", "/no\rsuch\xc3"},
       "kivcam-host run: no such session file: /no\\x0Dsuch\\xC3"},
  };
  for (const auto& c : cases) {
    const Outcome outcome = call(c.command, c.args);
    EXPECT_EQ(outcome.status, kivhost::kExitUsage) << c.line;
    EXPECT_EQ(outcome.out, "") << c.line;
    EXPECT_EQ(outcome.err, std::string(c.line) + "\n");
  }
}

const char kGood[] = "num_: 1\nposi: a 1 2 3\n";
const char kWarning[] = "num_: 1\nposi: a 1 2 3\nfoo_: 1\n";
const char kError[] = "num_: 1\nposi: a 1 x 3\nfoo_: 1\n";

Outcome check(const kivhost::Arguments& args, const std::string& input = "") {
  std::istringstream in(input);
  std::ostringstream out, err;
  const int status = kivhost::checkCommand(args, in, out, err);
  return {status, out.str(), err.str()};
}

TEST(CheckInputs, FilesStandardInputAndGameFolders) {
  TempFolder folder;
  const std::string good = folder.write("good.txt", kGood);
  const std::string bad = folder.write("bad.txt", kError);
  folder.write("game/modules/KivCam.txt", kWarning);
  const std::string game = folder.path() + "/game";
  const std::string inGame = (fs::path(game) / "modules" / "KivCam.txt").string();

  // Each file in the order given, each with its findings and its closing line.
  const Outcome several = check({good, "-", game}, kError);
  EXPECT_EQ(several.status, kivhost::kExitFindings);
  EXPECT_EQ(several.err, "");
  // The findings and closing lines, without the source excerpts below findings.
  std::vector<std::string> lines;
  for (const std::string& line : linesOf(several.out)) {
    if (line.rfind(' ', 0) != 0) lines.push_back(line);
  }
  ASSERT_EQ(lines.size(), 6u) << several.out;
  EXPECT_EQ(lines[0], good + ": no problems; the camera's table holds 1 entry, 1 named");
  EXPECT_EQ(lines[1].rfind("<stdin>:2:11: error: expected a decimal real", 0), 0u) << lines[1];
  EXPECT_EQ(lines[2].rfind("<stdin>:3:1: warning: ", 0), 0u) << lines[2];
  EXPECT_EQ(lines[3], "<stdin>: 1 error, 1 warning; the camera's table holds 1 entry, 1 named");
  EXPECT_EQ(lines[4].rfind(inGame + ":3:1: warning: ", 0), 0u) << lines[4];
  EXPECT_EQ(lines[5].rfind(inGame + ": 0 errors, 1 warning;", 0), 0u) << lines[5];

  // A file that cannot be read is said, the others are still checked, and
  // the status is that of the usage error.
  const std::string missing = folder.path() + "/missing.txt";
  const Outcome mixed = check({missing, bad, folder.path()});
  EXPECT_EQ(mixed.status, kivhost::kExitUsage);
  EXPECT_EQ(mixed.err, "kivcam-host check: " + missing + ": no such file\nkivcam-host check: " +
                           folder.path() + ": a folder, and no modules/KivCam.txt in it\n");
  EXPECT_NE(mixed.out.find(bad + ": 1 error, 1 warning;"), std::string::npos) << mixed.out;

  // --json: the document of one file, an array of them for several.
  const nlohmann::json one = nlohmann::json::parse(check({"--json", good}).out);
  EXPECT_EQ(one["file"], good);
  const nlohmann::json two = nlohmann::json::parse(check({"--json", good, "-"}, kError).out);
  ASSERT_TRUE(two.is_array());
  ASSERT_EQ(two.size(), 2u);
  EXPECT_EQ(two[1]["file"], "<stdin>");
  EXPECT_EQ(two[1]["summary"]["errors"], 1);
}

TEST(Quiet, OnlyWhatWentWrong) {
  TempFolder folder;
  const std::string warning = folder.write("warning.txt", kWarning);
  const std::string error = folder.write("error.txt", kError);
  const Outcome clean = check({"--quiet", warning});
  EXPECT_EQ(clean.status, kivhost::kExitOk);
  EXPECT_EQ(clean.out, "");
  const Outcome errors = check({"--quiet", error});
  EXPECT_EQ(errors.status, kivhost::kExitFindings);
  EXPECT_EQ(
      linesOf(errors.out).front(),
      error +
          ":2:11: error: expected a decimal real for y of 'a', found 'x' [C016 malformed-real]");

  // run: no table; the configuration's errors still on standard error.
  folder.write("game/modules/KivCam.txt", kError);
  const std::string session = folder.write("game/session.txt", "view a 0 0 0 0 1 0 0\n");
  const Outcome run = call(kivhost::runCommand, {"--quiet", "--module", modulePath(), "--root",
                                                 folder.path() + "/game"});
  EXPECT_EQ(run.status, kivhost::kExitOk) << run.err;
  EXPECT_EQ(run.out, "");
  // The error and its source excerpt (two lines under it).
  const std::vector<std::string> errLines = linesOf(run.err);
  ASSERT_EQ(errLines.size(), 3u) << run.err;
  EXPECT_NE(errLines[0].find(":2:11: error: expected a decimal real"), std::string::npos);
}

TEST(Colors, OnlyWhenAskedOrOnATerminal) {
  std::ostringstream notATerminal;
  EXPECT_FALSE(kivhost::colorWanted(kivhost::ColorWhen::kAuto, notATerminal));
  EXPECT_TRUE(kivhost::colorWanted(kivhost::ColorWhen::kAlways, notATerminal));
  EXPECT_FALSE(kivhost::colorWanted(kivhost::ColorWhen::kNever, std::cout));

  const kivhost::Colors on(true);
  const struct {
    const char* plain;
    const char* painted;
  } cases[] = {
      {"f.txt:3:7: error: expected x",
       "\x1b[1mf.txt:3:7:\x1b[0m \x1b[1;31merror:\x1b[0m expected x"},
      {"C:\\a b\\f.txt:12:1: warning: w: y",
       "\x1b[1mC:\\a b\\f.txt:12:1:\x1b[0m \x1b[1;35mwarning:\x1b[0m w: y"},
      {"f.txt:1:2: note: first\n  source line",
       "\x1b[1mf.txt:1:2:\x1b[0m \x1b[1;36mnote:\x1b[0m first\n  source line"},
      // Not a finding's place: left alone.
      {"f.txt: 1 error: none", "f.txt: 1 error: none"},
      {"f.txt:x:1: error: e", "f.txt:x:1: error: e"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(on.finding(c.plain), c.painted);
    EXPECT_EQ(kivhost::Colors(false).finding(c.plain), c.plain);
  }

  TempFolder folder;
  const std::string error = folder.write("error.txt", kError);
  EXPECT_EQ(check({error}).out.find('\x1b'), std::string::npos) << "not a terminal: no colour";
  EXPECT_NE(check({"--color=always", error}).out.find("\x1b[1;31merror:"), std::string::npos);
}

}  // namespace
}  // namespace kivtest
