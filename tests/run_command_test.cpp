// kivcam-host run, called in-process: its options, its errors and what it
// writes where.
#include "host/run/run_command.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "host/check/check_command.h"
#include "host/check/config_check.h"
#include "host/program/program_path.h"
#include "host/run/fallback_reason.h"
#include "host/run/frame_output.h"
#include "host/run/session.h"
#include "host/run/session_replay.h"
#include "test_support.h"

namespace kivtest {
namespace {

namespace fs = std::filesystem;

// A folder of its own under the system's temporary folder, removed at the end.
class TempFolder {
 public:
  // A random number in the name keeps apart test programs that run at the same time. An existing
  // folder is no error to create_directories, while a folder that cannot be made throws and fails
  // the test that asked for it.
  TempFolder() {
    std::random_device random;
    path_ = fs::temp_directory_path() / ("kivcam-run-" + std::to_string(random()));
    fs::create_directories(path_);
  }
  // The overload taking an error_code reports failure there instead of throwing. A destructor is
  // noexcept by default, so a throw here, say over a file still open on Windows, would end the
  // whole test program.
  ~TempFolder() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  const fs::path& path() const { return path_; }
  // The name may hold folders, as "modules/KivCam.txt" does, and they are made first. Binary mode
  // keeps '\n' a single byte on Windows too. A file already there is replaced, which is how tests
  // swap the fixture's configuration for their own. The stream is a temporary, so the file is
  // closed before its path is returned and can be read at once.
  std::string write(const std::string& name, const std::string& contents) const {
    const fs::path file = path_ / name;
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << contents;
    return file.string();
  }

 private:
  fs::path path_;
};

// The lines in errLines are without their line breaks, and a run that wrote no errors leaves the
// vector empty.
struct Result {
  int status;
  std::string out;
  std::vector<std::string> errLines;
};

// The error text is split at its line breaks. A final '\n' adds no empty element, so
// errLines.size() is the number of lines written, which the tests compare with exact counts.
Result run(const kivhost::Arguments& args) {
  std::ostringstream out, err;
  Result result;
  result.status = kivhost::runCommand(args, out, err);
  result.out = out.str();
  std::istringstream lines(err.str());
  for (std::string line; std::getline(lines, line);) result.errLines.push_back(line);
  return result;
}

// Both names are ones kSession asks for. The quotes let a name hold a space.
const char kConfig[] =
    "num_: 2\n"
    "posi:\n"
    "  \"Red Car\" 0 1.2 -0.35\n"
    "  Blue 0.1 1.05 -0.3\n";
// Three views and one key: Red Car and Blue are in kConfig and Nobody is not, so the replay gives
// placed, fallback, placed. Tests that count frames or name rows depend on this order.
const char kSession[] =
    "view \"Red Car\" 0  10 0 5  1.5 0 0\n"
    "key left\n"
    "view Nobody 0  0 0 0  1 0 0\n"
    "view Blue 90  0 0 0  0.8 0.2 0\n";

// A game folder with the configuration and the session in it.
class RunCommand : public ::testing::Test {
 protected:
  // The files go where run looks by itself: the session as session.txt in the game folder, the
  // configuration under modules. googletest makes a new fixture for each test, so a test may
  // overwrite or remove either file without touching another's.
  RunCommand() {
    folder_.write("modules/KivCam.txt", kConfig);
    session_ = folder_.write("session.txt", kSession);
  }
  // The tested options are appended after a good module and game folder, so an error the command
  // reports comes from what the test added. The session is left to the default.
  kivhost::Arguments options(std::initializer_list<std::string> more = {}) const {
    kivhost::Arguments args = {"--module", modulePath(), "--root", folder_.path().string()};
    args.insert(args.end(), more);
    return args;
  }
  // The folder lasts as long as the fixture; its destructor removes whatever the test wrote below
  // it.
  TempFolder folder_;
  std::string session_;
};

// Of the seven rows, the six after the first are Red Car's frame, the key, Nobody's frame, the
// reason it fell back, Blue's frame and the summary. A reason takes a row of its own, so a further
// fallback would move the rows after it.
TEST_F(RunCommand, ReplaysTheSessionOfTheGameFolder) {
  const Result result = run(options());
  EXPECT_EQ(result.status, kivhost::kExitOk);
  // googletest evaluates what is streamed after << only when the check fails. Here that means
  // errLines is not empty, so front() has an element to return.
  EXPECT_TRUE(result.errLines.empty()) << result.errLines.front();
  std::istringstream lines(result.out);
  std::vector<std::string> rows;
  for (std::string line; std::getline(lines, line);) rows.push_back(line);
  ASSERT_EQ(rows.size(), 7u) << result.out;
  EXPECT_NE(rows[1].find("Red Car"), std::string::npos);
  EXPECT_NE(rows[1].find("placed"), std::string::npos);
  EXPECT_EQ(rows[2], "       key left (75)");
  EXPECT_NE(rows[3].find("fallback"), std::string::npos);
  EXPECT_EQ(rows[4], "       no entry named 'Nobody'");
  EXPECT_EQ(rows[6], "3 frames: 2 placed, 1 fallback");
  // --legend adds what the columns hold, after the table.
  const Result legend = run(options({"--legend"}));
  EXPECT_EQ(legend.status, kivhost::kExitOk);
  EXPECT_EQ(legend.out, result.out + kivhost::frameTableLegend());
}

// run writes the configuration's findings as check does, word for word and in
// the same order, with their source lines (all but check's summary line).
TEST_F(RunCommand, ConfigurationFindingsAreThoseOfCheck) {
  const std::string config = folder_.write(
      "modules/KivCam.txt",
      "num_: 3\nPosi:\n  Red Car 0 1.2 -0.35\nposi:\n  \"Blue\\G\" 0,1 1 1\n  7 1 2 3\n");
  std::ostringstream runErr, runOut;
  kivhost::runCommand(options(), runOut, runErr);
  const std::string findings = runErr.str();
  ASSERT_FALSE(findings.empty());
  // The file as the host named it, then the same file through check.
  const std::string file = findings.substr(0, findings.find(":2:1: "));
  std::ostringstream checkOut, checkErr;
  kivhost::checkCommand({file}, checkOut, checkErr);
  std::string expected = checkOut.str();
  // The search starts at size - 2 to pass over the final '\n', and so finds the break that ends
  // the line before the last. With "a\nb\n" it starts at 2, finds 1 and erases from 2, leaving
  // "a\n".
  expected.erase(expected.rfind('\n', expected.size() - 2) + 1);  // the summary
  EXPECT_EQ(findings, expected);
  EXPECT_NE(findings.find("did you mean posi?"), std::string::npos) << findings;
  // The carets cover the five characters of "Posi:", and the row below them holds the replacement
  // text.
  EXPECT_NE(findings.find("\n    2 | Posi:\n      | ^~~~~\n      | posi\n"), std::string::npos)
      << findings;
}

// An offset far from the others is among the findings run shows.
TEST_F(RunCommand, ShowsTheOutlierWarning) {
  std::string table = "num_: 9\nposi:\n";
  for (int i = 0; i < 9; ++i) {
    table += "  c" + std::to_string(i) + " 0.0 1." + std::to_string(i) +
             (i == 4 ? " -45.0\n" : " -0.45\n");
  }
  folder_.write("modules/KivCam.txt", table);
  const Result result = run(options());
  ASSERT_EQ(result.status, kivhost::kExitOk);
  ASSERT_FALSE(result.errLines.empty());
  // The other eight z values are all -0.45, so their range has two equal ends. Moving the point of
  // -45.0 two places gives the -0.45 that the message proposes.
  EXPECT_NE(result.errLines[0].find(":7:14: warning: z of 'c4' is -45.0, far outside the spread "
                                    "of the others: the other 8 entries have z within "
                                    "-0.45..-0.45; a misplaced decimal point (-0.45)?"),
            std::string::npos)
      << result.errLines[0];
}

TEST_F(RunCommand, JsonHoldsTheFindingsAsRecordsAheadOfTheFrames) {
  folder_.write("modules/KivCam.txt", "num_: 1\nposi:\n  Blue 0.1 x -0.3\n");
  const Result result = run(options({"--json"}));
  ASSERT_EQ(result.status, kivhost::kExitOk);
  // With --json the findings are records in the standard output, ahead of the frames, so nothing
  // is left for the error stream.
  EXPECT_TRUE(result.errLines.empty()) << result.errLines.front();
  std::istringstream lines(result.out);
  std::vector<nlohmann::json> records;
  for (std::string line; std::getline(lines, line);) records.push_back(nlohmann::json::parse(line));
  // One finding and three frames. The session's key line gets no record.
  ASSERT_EQ(records.size(), 4u) << result.out;
  EXPECT_EQ(records[0]["kind"], "diagnostic");
  EXPECT_EQ(records[0]["line"], 3);
  EXPECT_EQ(records[0]["column"], 12);
  EXPECT_EQ(records[0]["severity"], "error");
  EXPECT_EQ(records[0]["message"], "expected a decimal real for y of 'Blue', found 'x'");
  EXPECT_EQ(records[1]["kind"], "frame");
  // Every frame has the same keys, in the same order.
  const std::vector<std::string> keys = {"kind",       "frame",     "line",   "object", "angle",
                                         "base",       "reference", "camera", "reason", "position",
                                         "view_angle", "scaled",    "answer", "traps"};
  // nlohmann::json keeps an object's keys sorted by name, so a parsed record no longer shows the
  // order they were written in. This loop therefore compares only which keys there are; the order
  // is checked on the raw text below.
  for (std::size_t i = 1; i < records.size(); ++i) {
    std::vector<std::string> seen;
    for (auto it = records[i].begin(); it != records[i].end(); ++it) seen.push_back(it.key());
    std::sort(seen.begin(), seen.end());
    std::vector<std::string> sorted = keys;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(seen, sorted);
  }
  // The finding's line is cut off so that the text starts at the first frame. Each search begins
  // where the previous key was found, so the keys have to follow one another as listed. The colon
  // in the pattern tells the key "frame" from the value "frame" that kind has.
  std::string firstLine = result.out.substr(result.out.find('\n') + 1);
  std::size_t at = 0;
  for (const std::string& key : keys) {
    const std::size_t found = firstLine.find("\"" + key + "\":", at);
    ASSERT_NE(found, std::string::npos) << key;
    at = found;
  }
  // The table holds Blue alone: Red Car and Nobody fall back.
  EXPECT_EQ(records[1]["reason"], "no entry named 'Red Car'");
  EXPECT_EQ(records[2]["reason"], "no entry named 'Nobody'");
  // Blue is placed even though its y could not be read: the error does not take the entry out of
  // the camera's table.
  EXPECT_EQ(records[3]["camera"], "placed");
  EXPECT_TRUE(records[3]["reason"].is_null());
}

// What --max-errors leaves out has check's two keys, and for a release the
// record's first two as well.
TEST_F(RunCommand, JsonCountsTheFindingsNotShownAsCheckDoes) {
  // Each of the four entries has the same unreadable y, so there are four errors. With
  // --max-errors 1 one is shown and three are counted as left out.
  std::string table = "num_: 4\nposi:\n";
  for (int i = 0; i < 4; ++i) table += "  c" + std::to_string(i) + " 0.1 x -0.3\n";
  folder_.write("modules/KivCam.txt", table);
  const Result result = run(options({"--json", "--max-errors", "1"}));
  ASSERT_EQ(result.status, kivhost::kExitOk);
  std::istringstream lines(result.out);
  std::vector<nlohmann::json> records;
  for (std::string line; std::getline(lines, line);) records.push_back(nlohmann::json::parse(line));
  // At least two, not an exact count, since the frames' records follow these. The assertion stops
  // the test before records[1] could be read past the end.
  ASSERT_GE(records.size(), 2u) << result.out;
  EXPECT_EQ(records[0]["kind"], "diagnostic");
  const nlohmann::json& left = records[1];
  EXPECT_EQ(left["kind"], "diagnostics_not_shown");
  EXPECT_EQ(left["errors_not_shown"], 3);
  EXPECT_EQ(left["warnings_not_shown"], 0);
  // The short keys carry the same numbers as the longer ones and have to change together with
  // them.
  EXPECT_EQ(left["errors"], 3);
  EXPECT_EQ(left["warnings"], 0);
}

#if !defined(_WIN32)
// A line break in a file's name cannot start a line of a report: the name is
// shown as the command line shows an argument, in the finding's and the
// note's lines, the not-shown line and the summary. (The Win32 file system
// holds no line break in a name.)
TEST_F(RunCommand, AFileNameCannotForgeAFindingLine) {
  // Printed as it is, this name would break after "x" and start a new line that looks like a
  // finding. Shown properly, the line break becomes the four characters \x0A.
  const std::string forged = "x\nFORGED:1:1: error: injected.txt";
  const std::string shown = "x\\x0AFORGED:1:1: error: injected.txt";
  const std::string config =
      folder_.write(forged, "num_: 3\nposi:\n  a x 1 2\n  \"b 1 2 3\n  c 1 2 3\n");
  // Two faulty key lines, so that run too has an error left over after the first and writes its
  // stopped line.
  const std::string session = folder_.write(forged + ".s", "key up\nkey down\n");
  struct Report {
    const char* what;
    std::string text;
  };
  // The order matters to the checks at the end: 0 is check without a limit, 1 is check with
  // --max-errors 1, 2 is run.
  std::vector<Report> reports;
  for (const kivhost::Arguments& args :
       {kivhost::Arguments{config}, kivhost::Arguments{"--max-errors", "1", config}}) {
    std::ostringstream out, err;
    kivhost::checkCommand(args, out, err);
    // Both streams are joined, so the name is looked at wherever check writes it.
    reports.push_back({"check", out.str() + err.str()});
  }
  const Result result = run(options({"--session", session, "--max-errors", "1"}));
  std::string errText;
  for (const std::string& line : result.errLines) errText += line + "\n";
  reports.push_back({"run", errText});
  for (const Report& report : reports) {
    EXPECT_NE(report.text.find(shown), std::string::npos) << report.what << report.text;
    std::istringstream lines(report.text);
    // rfind with position 0 matches only at the start of the line. The forged text may stand
    // inside a line, but may not begin one.
    for (std::string line; std::getline(lines, line);) {
      EXPECT_NE(line.rfind("FORGED", 0), 0u) << report.what << ": " << line;
    }
  }
  EXPECT_NE(reports[0].text.find(shown + ":5:3: note: "), std::string::npos) << reports[0].text;
  EXPECT_NE(reports[1].text.find(shown + ": stopped after 1 error"), std::string::npos);
  // The summary counts all three errors, although the limit let only one be shown.
  EXPECT_NE(reports[1].text.find(shown + ": 3 errors, 0 warnings;"), std::string::npos);
  EXPECT_NE(reports[2].text.find(shown + ".s: stopped after 1 error"), std::string::npos);
}
#endif

// With the session file gone, the one frame can only come from --view. The second run gives the
// options joined with '=', so both spellings are covered.
TEST_F(RunCommand, ViewPlacesOneObjectWithoutASession) {
  fs::remove(session_);  // not read
  const Result placed = run(options({"--view", "Blue", "--angle", "90"}));
  ASSERT_EQ(placed.status, kivhost::kExitOk) << placed.errLines.front();
  EXPECT_NE(placed.out.find("1 frame: 1 placed, 0 fallback"), std::string::npos) << placed.out;
  const Result json = run(options({"--view=Blue", "--angle=90", "--json"}));
  // The whole output is parsed as one value. A second record or a stray line of text would make
  // parse throw and fail the test.
  const nlohmann::json frame = nlohmann::json::parse(json.out);
  EXPECT_EQ(frame["object"], "Blue");
  EXPECT_EQ(frame["angle"], 90.0);
  // No session line stands behind this frame, so line is null. The base of 0, 0, 0 and the
  // reference of 1, 0, 0 are what --view uses when no session supplies vectors.
  EXPECT_TRUE(frame["line"].is_null());
  EXPECT_EQ(frame["base"], (std::vector<double>{0, 0, 0}));
  EXPECT_EQ(frame["reference"], (std::vector<double>{1, 0, 0}));
  EXPECT_EQ(frame["camera"], "placed");
  // Blue's z is -0.3: k = 0, so scaled is reference x / 2.
  EXPECT_EQ(frame["scaled"], 0.5);

  // An object's name has to match exactly, case and spaces included. The suggestion is looser, and
  // so finds Blue for a lower-case name with a space after it.
  const Result near = run(options({"--view", "blue "}));
  EXPECT_NE(near.out.find("       no entry named 'blue ' (did you mean 'Blue'?)\n"),
            std::string::npos)
      << near.out;
}

// Why a frame fell back: the name, shown with what cannot be seen, and the
// nearest name the table holds.
TEST(FallbackReason, SaysWhyAndWhatWasMeant) {
  const kivhost::ConfigCheck check = kivhost::checkConfiguration(
      "num_: 4\nposi:\n \"Red Car\" 1 2 3\n Blue 1 2 3\n Truck 1 2 3\n \"Police Van\" 1 2 3\n", "f",
      true);
  kivhost::FallbackExplainer explainer(check);
  // The cases go from near to far: other case, a trailing space, a no-break space (C2 A0 in
  // UTF-8), two letters swapped, two letters replaced, then a name too far from all others for a
  // suggestion. Blue matches exactly and gets its line in the file instead. "Car" is a literal of
  // its own because 'C' and 'a' are hexadecimal digits, which the escape \xA0 would otherwise take
  // in.
  const struct {
    const char* object;
    const char* reason;
  } cases[] = {
      {"red car", "no entry named 'red car' (did you mean 'Red Car'?)"},
      {"Red Car ", "no entry named 'Red Car ' (did you mean 'Red Car'?)"},
      {"Red\xC2\xA0"
       "Car",
       "no entry named 'Red\\u00A0Car' (did you mean 'Red Car'?)"},
      {"Trcuk", "no entry named 'Trcuk' (did you mean 'Truck'?)"},
      {"Polize Vam", "no entry named 'Polize Vam' (did you mean 'Police Van'?)"},
      {"Bus", "no entry named 'Bus'"},
      {"Blue",
       "the configuration has an entry named 'Blue' (line 4), yet the module left the object to "
       "the host's fallback camera"},
  };
  for (const auto& c : cases) EXPECT_EQ(explainer.reason(c.object), c.reason) << c.object;

  // A configuration read but without entries and an explainer given no configuration at all are
  // told apart: the first has an empty table, the second no file.
  const kivhost::ConfigCheck empty = kivhost::checkConfiguration("num_: 0\n", "f", true);
  EXPECT_EQ(kivhost::FallbackExplainer(empty).reason("Blue"),
            "no entry named 'Blue': the camera's table is empty");
  EXPECT_EQ(kivhost::FallbackExplainer().reason("Blue"),
            "no entry named 'Blue': the camera read no configuration file");
}

// The first objects asked are found by a scan of the entries, later ones by
// an index of them: both give the same answers, the first entry of a name (or
// of a folded name) winning over later ones.
TEST(FallbackReason, ScanAndIndexAgree) {
  const kivhost::ConfigCheck check = kivhost::checkConfiguration(
      "num_: 8\nposi:\n \"RED  CAR\" 1 2 3\n \"Red Car\" 1 2 3\n Blue 1 2 3\n \"Red Car\" 4 5 6\n"
      " \"\" 1 2 3\n \" \" 1 2 3\n Truck 1 2 3\n Blue 7 8 9\n",
      "f", true);
  std::vector<std::string> objects = {"red car", "Red Car", "Blue", "",       "BLUE",
                                      "Truk",    "Nothing", "\t",   "redcar", "RED  CAR"};
  // More objects than are scanned for before the index is made: asked after
  // these, the first ten are indexed.
  for (int i = 0; i < 20; ++i) objects.push_back("Other " + std::to_string(i));
  std::vector<std::string> scanned;
  scanned.reserve(objects.size());
  // A new explainer for each object makes every question its first, so all these answers come from
  // the scan. They are the reference for the shared explainer below.
  for (const std::string& object : objects) {
    scanned.push_back(kivhost::FallbackExplainer(check).reason(object));
  }
  EXPECT_EQ(scanned[0], "no entry named 'red car' (did you mean 'RED  CAR'?)");
  EXPECT_NE(scanned[1].find("(line 4)"), std::string::npos) << scanned[1];
  EXPECT_NE(scanned[2].find("(line 5)"), std::string::npos) << scanned[2];
  EXPECT_EQ(scanned[3], "no entry named '' (did you mean ' '?)");
  EXPECT_EQ(scanned[5], "no entry named 'Truk' (did you mean 'Truck'?)");
  EXPECT_EQ(scanned[6], "no entry named 'Nothing'");
  EXPECT_EQ(scanned.back(), "no entry named 'Other 19'");
  // One explainer asked them all, in both orders: the later ones indexed.
  for (const bool reversed : {false, true}) {
    kivhost::FallbackExplainer explainer(check);
    for (std::size_t k = 0; k < objects.size(); ++k) {
      // Reversed, the twenty "Other" names are asked first: k = 0 gives i = 29, and k = 20 gives i
      // = 9, the last of the ten telling names. Those ten then reach the index, while in forward
      // order they come first. Answers are compared by i, so the order of asking does not matter.
      const std::size_t i = reversed ? objects.size() - 1 - k : k;
      EXPECT_EQ(explainer.reason(objects[i]), scanned[i]) << objects[i] << " " << reversed;
    }
  }
}

// Four session lines give three objects, as the key has none. at() throws when a record lacks
// "camera", so a line of another kind would fail the test.
TEST_F(RunCommand, JsonIsOneObjectAFrame) {
  const Result result = run(options({"--json", "--session=" + session_}));
  ASSERT_EQ(result.status, kivhost::kExitOk);
  std::istringstream lines(result.out);
  std::vector<std::string> cameras;
  for (std::string line; std::getline(lines, line);) {
    cameras.push_back(nlohmann::json::parse(line).at("camera").get<std::string>());
  }
  EXPECT_EQ(cameras, (std::vector<std::string>{"placed", "fallback", "placed"}));
}

// Neither an error in the configuration nor a missing file changes the exit status or the number
// of frames. Only a faulty session or wrong usage does that.
TEST_F(RunCommand, ConfigurationFindingsAreShownAndTheRunGoesOn) {
  folder_.write("modules/KivCam.txt", "num_: 1\nposi:\n  Blue 0.1 x -0.3\n");
  const Result result = run(options());
  EXPECT_EQ(result.status, kivhost::kExitOk);
  ASSERT_FALSE(result.errLines.empty());
  EXPECT_NE(result.errLines[0].find("KivCam.txt:3:12: error: expected a decimal real"),
            std::string::npos)
      << result.errLines[0];
  EXPECT_NE(result.out.find("3 frames"), std::string::npos);

  // Without the file the camera has no entries, so all three frames fall back and a single warning
  // takes the place of the findings.
  fs::remove(folder_.path() / "modules" / "KivCam.txt");
  const Result missing = run(options());
  EXPECT_EQ(missing.status, kivhost::kExitOk);
  ASSERT_EQ(missing.errLines.size(), 1u);
  // rfind with position 0 compares only the start of the line. The path is expected with a
  // backslash on every system.
  EXPECT_EQ(
      missing.errLines[0].rfind("kivcam-host run: warning: no such file: modules\\KivCam.txt", 0),
      0u)
      << missing.errLines[0];
  EXPECT_NE(missing.out.find("3 frames: 0 placed, 3 fallback"), std::string::npos);
}

// The second line stops after the angle and two of the base vector's numbers, so its z is missing.
// The line has 15 characters, and the error points at column 16, just past its end.
TEST_F(RunCommand, AFaultySessionReplaysNothing) {
  const std::string bad = folder_.write("bad.txt", "key left\nview Blue 0 0 0\nkey up\n");
  const Result result = run(options({"--session", bad}));
  EXPECT_EQ(result.status, kivhost::kExitUsage);
  // The first line is a valid key, yet it is not replayed either: any error in the session keeps
  // the whole of it from running.
  EXPECT_TRUE(result.out.empty()) << result.out;
  // Each fault with its source line and caret, as check shows a configuration's.
  ASSERT_EQ(result.errLines.size(), 7u);
  EXPECT_EQ(result.errLines[0].rfind(bad + ":2:16: error: view: expected the base vector's z", 0),
            0u)
      << result.errLines[0];
  EXPECT_EQ(result.errLines[1], "    2 | view Blue 0 0 0");
  EXPECT_EQ(result.errLines[2], "      |                ^");
  EXPECT_EQ(result.errLines[3].rfind(bad + ":3:5: error: key: expected left, right", 0), 0u)
      << result.errLines[3];
  EXPECT_EQ(result.errLines[5], "      |     ^~");
  EXPECT_EQ(result.errLines[6], "kivcam-host run: nothing replayed: the session has errors");
}

TEST_F(RunCommand, ASessionsErrorsStopAfterMaxErrors) {
  std::string text;
  // Every one of the 25 lines is an error. Three are shown in nine lines, then come the line for
  // the 22 left out and the closing line: eleven in all.
  for (int i = 0; i < 25; ++i) text += "key up\n";
  const std::string bad = folder_.write("bad.txt", text);
  const Result result = run(options({"--session", bad, "--max-errors", "3"}));
  EXPECT_EQ(result.status, kivhost::kExitUsage);
  ASSERT_EQ(result.errLines.size(), 11u);  // three errors of three lines each
  EXPECT_EQ(result.errLines[6].rfind(bad + ":3:5: error: key: expected", 0), 0u)
      << result.errLines[6];
  EXPECT_EQ(result.errLines[9], bad +
                                    ": stopped after 3 errors (--max-errors 3; 0 shows all): 22 "
                                    "more errors not shown");
  EXPECT_EQ(result.errLines[10], "kivcam-host run: nothing replayed: the session has errors");
}

TEST_F(RunCommand, UsageErrorsAreOneLineAndExitTwo) {
  // This path is never created. It serves in turn as the module, the game folder and the session.
  const std::string missing = (folder_.path() / "missing").string();
  const std::string notAModule = dataPath("not-a-module.txt");
  // Rows built with options() have a good module and folder, so only the added option is at fault.
  // The rows with a plain list are those where the module or the folder is itself the fault.
  const struct {
    kivhost::Arguments args;
    const char* message;  // the start of the one line, after "kivcam-host run: "
  } cases[] = {
      {options({"--verbose"}), "unknown option '--verbose' (try kivcam-host run --help)"},
      {options({"extra"}), "unexpected argument 'extra'"},
      {{"--module"}, "option --module needs a value"},
      {{"--root="}, "option --root needs a value, not an empty text"},
      {{"--module", missing, "--root", folder_.path().string()}, "no such module file: "},
      {{"--module", notAModule, "--root", folder_.path().string()}, "cannot load module "},
      {{"--module", modulePath(), "--root", missing}, "no such game folder: "},
      {options({"--session", missing}), "no such session file: "},
      {options({"--session", folder_.path().string()}), "session file "},
      {options({"--angle", "30"}), "option --angle needs --view NAME"},
      {options({"--view", "Blue", "--session", "s.txt"}),
       "options --view and --session cannot be given together"},
      {options({"--legend", "--json"}), "options --legend and --json cannot be given together"},
      {options({"--view", "Blue", "--angle", "west"}),
       "option --angle needs a finite number of degrees, not 'west'"},
      {options({"--view", "Blue", "--angle", "inf"}), "option --angle needs a finite number"},
      // Finite as a double but not as the float the host hands the camera.
      {options({"--view", "Blue", "--angle", "1e308"}),
       "option --angle needs a number of degrees that a float holds (at most 3.4e38 either way), "
       "not '1e308'"},
      {options({"--view", "Blue", "--angle", "-3.5e38"}),
       "option --angle needs a number of degrees that a float holds"},
      {options({"--max-errors", "-1"}),
       "option --max-errors takes a number of errors (0 for no limit)"},
  };
  for (const auto& c : cases) {
    const Result result = run(c.args);
    EXPECT_EQ(result.status, kivhost::kExitUsage) << c.message;
    EXPECT_TRUE(result.out.empty()) << c.message;
    // ASSERT rather than EXPECT, since the next check reads errLines[0], which must exist.
    ASSERT_EQ(result.errLines.size(), 1u) << c.message;
    EXPECT_EQ(result.errLines[0].rfind(std::string("kivcam-host run: ") + c.message, 0), 0u)
        << result.errLines[0];
  }
  // A session that is there but no regular file is named for what it is.
  const struct {
    std::string path;
    const char* kind;
  } notFiles[] = {
    {folder_.path().string(), "is a folder, not a regular file"},
#if defined(_WIN32)
    {"NUL", "is a device, not a regular file"},
    {"CON", "is a device, not a regular file"},
    {"COM1", "is a device, not a regular file"},
#else
    {"/dev/zero", "is a device, not a regular file"},
#endif
  };
  for (const auto& notFile : notFiles) {
    const Result result = run(options({"--session", notFile.path}));
    EXPECT_EQ(result.status, kivhost::kExitUsage);
    ASSERT_EQ(result.errLines.size(), 1u) << notFile.path;
    // The whole line is compared here, not only its start as in the table above.
    EXPECT_EQ(result.errLines[0],
              "kivcam-host run: session file " + notFile.path + ": " + notFile.kind);
  }
  // The line names the file that is missing.
  const Result result = run(options({"--session", missing}));
  ASSERT_EQ(result.errLines.size(), 1u);
  EXPECT_NE(result.errLines[0].find(missing), std::string::npos);
}

// Each option is given alone, so help and version have to work without a module or a game folder.
// The help holds the same legend that --legend prints, taken from the same function.
TEST(RunCommandInfo, HelpAndVersion) {
  for (const char* option : {"--help", "-h"}) {
    const Result help = run({option});
    EXPECT_EQ(help.status, kivhost::kExitOk);
    EXPECT_EQ(help.out.rfind("usage: kivcam-host run [--module PATH]", 0), 0u) << help.out;
    EXPECT_NE(help.out.find("view NAME ANGLE"), std::string::npos);
    EXPECT_NE(help.out.find(kivhost::frameTableLegend()), std::string::npos) << help.out;
    EXPECT_NE(help.out.find("--view NAME"), std::string::npos);
    EXPECT_TRUE(help.errLines.empty());
  }
  const Result version = run({"--version"});
  EXPECT_EQ(version.status, kivhost::kExitOk);
  EXPECT_EQ(version.out.rfind("kivcam-host ", 0), 0u) << version.out;
  EXPECT_EQ(version.out.back(), '\n');
}

TEST(RunDefaults, TheExampleFolderIsFoundBesideOrAboveTheProgram) {
  // Two layouts: a source tree, where the game folder is examples below its root, and a release,
  // where modules lies beside the program.
  TempFolder tree;
  tree.write("source/examples/modules/KivCam.txt", kConfig);
  tree.write("release/modules/KivCam.txt", kConfig);
  fs::create_directories(tree.path() / "source" / "build" / "native" / "bin");
  // The results are compared as paths, element by element, so on Windows '/' and '\\' count as the
  // same separator.
  const auto found = [](const fs::path& folder) {
    return fs::path(kivhost::findExamplesFolder(folder.string()));
  };
  const fs::path examples = tree.path() / "source" / "examples";
  // The search climbs three folders, from bin through native and build to source, before examples
  // is found below it.
  EXPECT_EQ(found(tree.path() / "source" / "build" / "native" / "bin"), examples);
  EXPECT_EQ(found(tree.path() / "source" / "build" / "native" / "bin" / ""), examples);
  // The starting folder is searched as well, not only those above it.
  EXPECT_EQ(found(tree.path() / "source"), examples);
  // In the release archive the program's own folder is the game folder.
  EXPECT_EQ(found(tree.path() / "release"), tree.path() / "release");
  EXPECT_EQ(kivhost::findExamplesFolder(""), "");
}

}  // namespace
}  // namespace kivtest
