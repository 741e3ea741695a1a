// Sessions: the parser, the replay through the real module, and the two ways
// `kivcam-host run` writes the frames.
#include "host/run/session.h"

#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "host/run/frame_output.h"
#include "host/run/session_replay.h"
#include "test_support.h"

namespace kivtest {
namespace {

using kivhost::Frame;
using kivhost::ReplayedStep;
using kivhost::Session;
using kivhost::SessionStep;
using Kind = kivhost::SessionStep::Kind;

// Checks a session's whole path: text goes through parseSession or a SessionReader to steps and
// findings, replaySession runs the steps against an initialised module, and the resulting
// ReplayedSteps are written as JSON lines or as a table. Steps and findings are flattened to
// strings by describe() and findings(), so that one comparison covers order, content and place
// together. The plain tests need no module; the Replay fixture initialises one with two known
// cameras before it parses and replays a text. Reals in the step strings carry the stream's
// default six significant digits, so tests that need the exact value compare the number itself.
std::string real(double value) {
  std::ostringstream text;
  text << value;
  return text.str();
}

// One step in a form a table can spell: "view[Red Car] 30 (1,2,3) (4,5,6) @1:1".
std::string describe(const SessionStep& step) {
  std::string text;
  // The kind decides which fields are read: a key step shows its code and neither object nor
  // vectors. Two steps that differ in a field their kind does not use therefore describe alike.
  switch (step.kind) {
    case Kind::kView:
      text = "view[" + step.object + "] " + real(step.angle) + " (" + real(step.base.x) + "," +
             real(step.base.y) + "," + real(step.base.z) + ") (" + real(step.reference.x) + "," +
             real(step.reference.y) + "," + real(step.reference.z) + ")";
      break;
    case Kind::kKey:
      text = "key " + std::to_string(step.key);
      break;
    case Kind::kActivate:
      text = "active " + kivhost::fourCCText(step.type);
      break;
  }
  return text + " @" + std::to_string(step.line) + ":" + std::to_string(step.column);
}

// Joins the steps in order with "; ". Each step yields at least its "@line:column", so an empty
// result means that there are no steps, which is how a text of comments alone is expected.
std::string describe(const Session& session) {
  std::string text;
  for (const SessionStep& step : session.steps) text += (text.empty() ? "" : "; ") + describe(step);
  return text;
}

TEST(SessionSyntax, GoodLines) {
  // The place after @ is the step's own column, and there a tab counts as one: "\tkey right"
  // stands at 1:2. Findings count a tab up to the next multiple of 8 instead, so the two must not
  // be compared on such a line. The byte order mark takes no column in either. The arrow names are
  // only another spelling of codes: left gives 75 and right 77, the same as the numbers written
  // out.
  const struct {
    const char* text;
    const char* steps;
  } cases[] = {
      {"view \"Red Car\" 30 1 2 3 4 5 6", "view[Red Car] 30 (1,2,3) (4,5,6) @1:1"},
      {"  view Blue -1.5e1 0.25 0 -0 +7 0 0  # a comment",
       "view[Blue] -15 (0.25,0,-0) (7,0,0) @1:3"},
      {"view \"say \\\"hi\\\" \\\\ bye\" 0 0 0 0 0 0 0",
       "view[say \"hi\" \\ bye] 0 (0,0,0) (0,0,0) @1:1"},
      {"view \"\" 0 0 0 0 0 0 0", "view[] 0 (0,0,0) (0,0,0) @1:1"},
      {"view 42 0 0 0 0 0 0 0", "view[42] 0 (0,0,0) (0,0,0) @1:1"},
      {"key left\nkey right\nkey 75\nkey 77\nkey -3\nkey +12",
       "key 75 @1:1; key 77 @2:1; key 75 @3:1; key 77 @4:1; key -3 @5:1; key 12 @6:1"},
      {"active cock\nactive kivc\nactive \"ab c\"",
       "active cock @1:1; active kivc @2:1; active ab c @3:1"},
      {"# only comments\n; and this\n\n   \n", ""},
      {"key left\r\nkey 77\r\n", "key 75 @1:1; key 77 @2:1"},
      {"\xEF\xBB\xBFkey left", "key 75 @1:1"},
      {"\tkey right;comment", "key 77 @1:2"},
      {"key left", "key 75 @1:1"},  // no line end at the end of the file
  };
  for (const auto& c : cases) {
    const Session session = kivhost::parseSession(c.text, "s.txt");
    // The streamed message is evaluated only when the expectation fails, that is when there is a
    // finding, so front() is not called on an empty list.
    EXPECT_TRUE(session.diagnostics.empty())
        << c.text << "\n"
        << kivhost::formatDiagnostic(session.diagnostics.front());
    EXPECT_EQ(describe(session), c.steps) << c.text;
    EXPECT_TRUE(session.replayable());
  }
}

TEST(SessionSyntax, FaultsSayWhereAndWhat) {
  // Each text holds exactly one fault, or one that must not set off others: "1,2,3" leaves the
  // line short of values as well, yet gives a single error. A missing value is placed just past
  // the last thing written, before trailing blanks and a comment: "view Blue 0 1 2 3 4 5" is 21
  // characters long, so the error is at column 22 even with "  # z?" behind it. For the tab, the
  // key step starts at column 9, after the 8 the tab fills, which puts the x at 13. Step names and
  // left or right must be unquoted and in lower case.
  const struct {
    const char* text;
    const char* where;     // FILE:LINE:COL of the one error
    const char* expected;  // a part of its message
  } cases[] = {
      {"jump 1", "s.txt:1:1", "expected a step (view, key or active), found 'jump'"},
      {"\"view\" Blue 0 0 0 0 0 0 0", "s.txt:1:1", "expected a step"},
      // A value missing is said where it goes: where the line ends.
      {"view", "s.txt:1:5", "view: expected the object's name, but the line ends"},
      {"view Blue", "s.txt:1:10", "expected the object's angle in degrees (a decimal real)"},
      {"  view Blue 0 1 2 3 4 5", "s.txt:1:24", "expected the reference vector's z"},
      {"view Blue 0 1 2 3 4 5  # z?", "s.txt:1:22", "expected the reference vector's z"},
      {"view Blue abc 0 0 0 0 0 0", "s.txt:1:11",
       "the object's angle in degrees (a decimal real), found 'abc'"},
      {"view Blue 1e308 0 0 0 0 0 0", "s.txt:1:11",
       "view: the object's angle in degrees '1e308' is beyond what a float holds"},
      {"view Blue 0 0 \"0\" 0 0 0 0", "s.txt:1:15", "expected the base vector's y"},
      {"view Blue 0 0 0 0 1,5 0 0", "s.txt:1:19",
       "found '1,5': the decimal separator is '.', as in 1.5"},
      {"view Blue 0 1,2,3 0 0 0", "s.txt:1:13", "values are separated by blanks, not by ','"},
      {"View Blue 0 0 0 0 0 0 0", "s.txt:1:1", "found 'View'; did you mean view?"},
      {"kye left", "s.txt:1:1", "found 'kye'; did you mean key?"},
      {"activ cock", "s.txt:1:1", "did you mean active?"},
      // Columns as shown: a character one column, a wide one two.
      {"view \"R\xC3\xAB"
       "d\" x 0 0 0 0 0 0",
       "s.txt:1:12", "found 'x'"},
      {"view \"\xE6\x97\xA5\" x 0 0 0 0 0 0", "s.txt:1:11", "found 'x'"},
      {"view Blue 0 0 0 0 0 0 0 extra", "s.txt:1:25", "unexpected 'extra' after the view step"},
      {"view \"Red Car 0 0 0 0 0 0 0", "s.txt:1:28", "unterminated quoted text"},
      {"view \"Red\"Car 0 0 0 0 0 0 0", "s.txt:1:11", "expected a blank after the closing quote"},
      {"key", "s.txt:1:4", "key: expected left, right or a decimal key code, but the line ends"},
      {"key up", "s.txt:1:5", "found 'up'"},
      {"key Left", "s.txt:1:5", "found 'Left'"},
      {"key \"left\"", "s.txt:1:5", "found 'left'"},
      {"key 4294967296", "s.txt:1:5", "a decimal key code"},
      {"key 7.5", "s.txt:1:5", "a decimal key code"},
      {"key 75 77", "s.txt:1:8", "unexpected '77' after the key step"},
      {"active", "s.txt:1:7", "active: expected a camera type of four bytes"},
      {"active camera", "s.txt:1:8", "found 'camera'"},
      {"active coc", "s.txt:1:8", "found 'coc'"},
      {"active cock kivc", "s.txt:1:13", "unexpected 'kivc'"},
      // A tab goes to the next multiple of 8.
      {"key left\n\n# fine\n\tkey x", "s.txt:4:13", "found 'x'"},
      {"\xEF\xBB\xBFjump", "s.txt:1:1", "found 'jump'"},
      {"key left\r\njump\r\n", "s.txt:2:1", "found 'jump'"},
  };
  for (const auto& c : cases) {
    const Session session = kivhost::parseSession(c.text, "s.txt");
    // Fatal on purpose: the next line indexes the first finding, which must exist.
    ASSERT_EQ(session.diagnostics.size(), 1u) << c.text;
    const std::string line = kivhost::formatDiagnostic(session.diagnostics[0]);
    // Searching backwards from position 0 can match only at the start, so this is a test for a
    // prefix. A place that turned up later in the message would not pass.
    EXPECT_EQ(line.rfind(std::string(c.where) + ": error: ", 0), 0u) << c.text << "\n" << line;
    EXPECT_NE(line.find(c.expected), std::string::npos) << c.text << "\n" << line;
    EXPECT_FALSE(session.replayable()) << c.text;
  }
}

TEST(SessionSyntax, EveryFaultIsReportedAndAFaultyLineIsNoStep) {
  const Session session =
      kivhost::parseSession("key left\nkey up\nview Blue 0\nactive kivc\nnope\n", "s.txt");
  std::vector<std::string> where;
  for (const auto& d : session.diagnostics) {
    where.push_back(std::to_string(d.line) + ":" + std::to_string(d.column));
  }
  EXPECT_EQ(where, (std::vector<std::string>{"2:5", "3:12", "5:1"}));
  EXPECT_EQ(describe(session), "key 75 @1:1; active kivc @4:1");
  EXPECT_FALSE(session.replayable());
}

// A finding shows its source line, its caret and its fix-it, as a
// configuration's do; a step name slipped is read on as the step meant.
TEST(SessionSyntax, FaultsShowTheirLineCaretAndFixIt) {
  // Two slips on one line. The first is taken as view, so the values behind it are still checked
  // and the comma at column 19 is found in the same pass; had the line been given up at its first
  // word, there would be one finding.
  const Session session = kivhost::parseSession("veiw Blue 0 0 0 0 1,5 0 0\n", "s.txt");
  ASSERT_EQ(session.diagnostics.size(), 2u);
  const kivhost::Diagnostic& step = session.diagnostics[0];
  EXPECT_EQ(kivhost::formatDiagnostic(step),
            "s.txt:1:1: error: expected a step (view, key or active), found 'veiw'; did you mean "
            "view? [S008 unknown-step]");
  EXPECT_EQ(step.excerpt,
            "    1 | veiw Blue 0 0 0 0 1,5 0 0\n"
            "      | ^~~~\n"
            "      | view\n");
  const kivhost::Diagnostic& comma = session.diagnostics[1];
  EXPECT_EQ(kivhost::formatDiagnostic(comma).rfind("s.txt:1:19: error: view: expected the "
                                                   "reference vector's x (a decimal real), found "
                                                   "'1,5'",
                                                   0),
            0u);
  ASSERT_EQ(comma.fixIts.size(), 1u);
  EXPECT_EQ(comma.fixIts[0].replacement, "1.5");
  EXPECT_EQ(comma.excerpt,
            "    1 | veiw Blue 0 0 0 0 1,5 0 0\n"
            "      |                   ^~~\n"
            "      |                   1.5\n");
}

// The step keeps all 50 bytes as written; only what is handed to the camera is cut to 47. A
// warning leaves the session replayable, so replayable() asks for the absence of errors and not of
// findings.
TEST(SessionSyntax, ANameLongerThanTheHostHandsOnIsAWarningOnly) {
  const std::string name(50, 'n');
  const Session session = kivhost::parseSession("view \"" + name + "\" 0 0 0 0 0 0 0\n", "s.txt");
  ASSERT_EQ(session.diagnostics.size(), 1u);
  EXPECT_EQ(kivhost::formatDiagnostic(session.diagnostics[0]),
            "s.txt:1:6: warning: object name of 50 bytes: the host hands the camera only its "
            "first 47 [C021 name-cut]");
  EXPECT_TRUE(session.replayable());
  ASSERT_EQ(session.steps.size(), 1u);
  EXPECT_EQ(session.steps[0].object, name);
}

// A session can make a finding a line: the first kMaxKeptFindings are kept,
// the rest counted, and an error among those counted still stops the replay.
TEST(SessionSyntax, FindingsPastTheKeptOnesAreCounted) {
  // Each such line gives exactly one warning and one good step, so kMaxKeptFindings of them fill
  // the list to the brim without an error. Whatever the next faulty line gives can then only be
  // counted.
  const std::string longName = "view \"" + std::string(50, 'n') + "\" 0 0 0 0 0 0 0\n";
  std::string warnings;
  for (std::size_t i = 0; i < kivhost::kMaxKeptFindings; ++i) warnings += longName;
  const struct {
    std::string text;
    std::int64_t errorsNotKept;
    std::int64_t warningsNotKept;
  } cases[] = {
      {warnings + "key up\n", 1, 0},
      {warnings + longName + "key left\n", 0, 1},
  };
  for (const auto& c : cases) {
    const Session session = kivhost::parseSession(c.text, "s.txt");
    EXPECT_EQ(session.diagnostics.size(), kivhost::kMaxKeptFindings);
    EXPECT_EQ(session.notKept.errors, c.errorsNotKept);
    EXPECT_EQ(session.notKept.warnings, c.warningsNotKept);
    // In the first case all the kept findings are warnings and the one error is in notKept, so a
    // check that looked at the kept list alone would wrongly let the session be replayed.
    EXPECT_EQ(session.replayable(), c.errorsNotKept == 0);
    ASSERT_FALSE(session.steps.empty());
    // Steps go on being kept after the findings are full. "key up" is faulty and adds none, which
    // leaves a view last; in the other case the good "key left" is last.
    EXPECT_EQ(session.steps[session.steps.size() - 1].kind,
              c.errorsNotKept == 0 ? Kind::kKey : Kind::kView);
  }
}

// The findings of a session, one a line as formatted.
std::string findings(const Session& session) {
  std::string text;
  for (const kivhost::Diagnostic& d : session.diagnostics) {
    text += kivhost::formatDiagnostic(d) + "\n";
  }
  return text;
}

// The reader takes a session in pieces cut anywhere, inside a line, a token,
// a line end or the byte order mark, and reads what the whole text holds.
TEST(SessionStream, PiecesCutAnywhereReadAsTheWholeText) {
  const std::string texts[] = {
      "view \"Red Car\" 30  1 2 3  4 5 6\nkey right\n\n# c\nactive cock\n",
      "\xEF\xBB\xBFkey left\r\nkey 7x\r\nview \"open\n",
      "key left\nactive kivc",  // no line end at the end
      "\n\n\njump\n",
  };
  for (const std::string& text : texts) {
    const Session whole = kivhost::parseSession(text, "s.txt");
    // Size 1 cuts at every byte. Sizes 1 and 2 both split the three bytes of the order mark, and
    // the odd sizes move the cuts about within tokens and between \r and \n.
    for (const std::size_t size : {std::size_t{1}, std::size_t{2}, std::size_t{5}}) {
      kivhost::SessionReader reader("s.txt");
      // substr shortens the last piece to what is left. Each piece is a temporary that is gone
      // after the call, so the reader has to hold its own copy of any unfinished line.
      for (std::size_t at = 0; at < text.size(); at += size) reader.feed(text.substr(at, size));
      const Session pieces = reader.finish();
      EXPECT_EQ(describe(pieces), describe(whole)) << text << " in pieces of " << size;
      EXPECT_EQ(findings(pieces), findings(whole)) << text << " in pieces of " << size;
    }
  }
}

// Handed on instead of kept, the steps are those a whole reading keeps, and
// counted alike, up to the first error: none after it is handed on.
TEST(SessionStream, StepsHandedOnStopAtTheFirstError) {
  // The second text shows the stop: "key right" is a good step, but comes after the error and is
  // not handed on. The last one shows that a warning does not stop anything, and that the name is
  // handed on whole.
  const struct {
    const char* text;
    const char* handed;
  } cases[] = {
      {"view Blue 0  0 0 0  1 0 0\nkey left\nactive cock\n",
       "view[Blue] 0 (0,0,0) (1,0,0) @1:1; key 75 @2:1; active cock @3:1"},
      {"key left\nkey nowhere\nkey right\n", "key 75 @1:1"},
      {"\"open\nkey left\n", ""},
      {"view \"Long name of more than forty-seven bytes, a warning only\" 0  0 0 0  1 0 0\n"
       "key 3\n",
       "view[Long name of more than forty-seven bytes, a warning only] 0 (0,0,0) (1,0,0) @1:1; "
       "key 3 @2:1"},
  };
  for (const auto& c : cases) {
    std::string handed;
    kivhost::SessionReader reader("s.txt", [&](const SessionStep& step) {
      handed += (handed.empty() ? "" : "; ") + describe(step);
    });
    reader.feed(c.text);
    const Session streamed = reader.finish();
    const Session whole = kivhost::parseSession(c.text, "s.txt");
    EXPECT_EQ(handed, c.handed) << c.text;
    // With a callback the session keeps no steps of its own; what it returns is the findings and
    // the counts.
    EXPECT_TRUE(streamed.steps.empty());
    EXPECT_EQ(findings(streamed), findings(whole)) << c.text;
    // The counts go on past the first error although the handing on stops there. For "key left",
    // "key nowhere", "key right" both readings count two keys, while the callback saw one.
    EXPECT_TRUE(streamed.counts == whole.counts) << c.text;
    EXPECT_EQ(whole.counts.views + whole.counts.keys + whole.counts.activations,
              whole.steps.size());
  }
}

// A line is read up to kMaxSessionLineBytes; a longer one is an error at the
// byte past the limit, is passed over without being held, and the next line
// is read.
TEST(SessionStream, ALineIsReadUpToItsLimit) {
  // The step is 25 bytes long, so limit - 25 blanks make a line of exactly the limit, which is
  // still read. One blank more and the whole line is refused, including the step that stood
  // complete before the blanks: only "key left" remains.
  const std::size_t limit = kivhost::kMaxSessionLineBytes;
  const std::string step = "view Blue 0  0 0 0  1 0 0";
  const std::string past =
      "s.txt:1:" + std::to_string(limit + 1) + ": error: line longer than " +
      std::to_string(limit) +
      " bytes, far more than a step takes: it is not read [S002 session-line-too-long]\n";
  const struct {
    std::size_t blanks;  // after the step, up to the line end
    const char* steps;
    std::string findings;
  } cases[] = {
      {limit - step.size(), "view[Blue] 0 (0,0,0) (1,0,0) @1:1; key 75 @2:1", ""},
      {limit - step.size() + 1, "key 75 @2:1", past},
  };
  for (const auto& c : cases) {
    const Session session =
        kivhost::parseSession(step + std::string(c.blanks, ' ') + "\nkey left\n", "s.txt");
    EXPECT_EQ(describe(session), c.steps) << c.blanks;
    EXPECT_EQ(findings(session), c.findings) << c.blanks;
  }

  // One step followed by 25 million values, streamed: one finding, at the
  // limit, and the line after it is read.
  kivhost::SessionReader reader("s.txt");
  // No line end is fed until after the loop, so the step and all the values form one single line
  // across many pieces.
  reader.feed(step);
  std::string values;
  for (int i = 0; i < 32768; ++i) values += " 1";
  // A piece is 32768 values of two bytes, 64 KiB. The division gives 762 and the added one makes
  // 763 pieces, or 25,001,984 values and about 50 MB, so a reader that held the line would show it
  // in its memory use.
  for (int i = 0; i < 25000000 / 32768 + 1; ++i) reader.feed(values);
  reader.feed("\nkey left\n");
  const Session session = reader.finish();
  EXPECT_EQ(describe(session), "key 75 @2:1");
  EXPECT_EQ(findings(session), past);
}

// What the replay keeps of its steps and frames reads back as it was given:
// the few things some frames have (traps, a reason, a name the host handed
// otherwise than written) beside the packed rest.
TEST(ReplayedStepsPacking, ReadBackAsGiven) {
  // Builds a view step with its frame. The numbers are chosen to catch a loss in packing: 1e300
  // does not fit a float, -0.0 loses its sign if it is treated as plain zero, and written and
  // handed can differ, so that both names have to be kept.
  const auto view = [](const std::string& written, const std::string& handed, bool placed) {
    ReplayedStep done;
    done.step.kind = Kind::kView;
    done.step.line = 4;
    done.step.column = 3;
    done.step.object = written;
    done.step.angle = -12.5f;
    done.step.base = {0.1, -2.0, 1e300};
    done.step.reference = {4.0, 5.0, -0.0};
    done.frame.object = handed;
    done.frame.placed = placed;
    done.frame.positionWritten = placed;
    done.frame.position = {1.5, 2.5, 3.5};
    done.frame.viewApplied = placed;
    done.frame.viewAngle = 0.25;
    done.frame.scaled = 0.75;
    done.frame.answer = placed ? 1 : 17986;
    return done;
  };
  const std::string longName(50, 'n');
  // The ways a handed name can differ from the written one: not at all, cut to 47 bytes, ended at
  // an embedded zero byte, and changed outright. The length 3 is needed for the third, because
  // without it the string would be built only up to the zero.
  std::vector<ReplayedStep> given = {
      view("Red Car", "Red Car", true), view(longName, longName.substr(0, 47), false),
      view(std::string("a\0b", 3), "a", true),
      view("Blue", "Bleu", true),  // the module changed the name it was handed
  };
  given[0].frame.traps = {3, 7};
  given[3].frame.reason = "a reason of its own";
  ReplayedStep key;
  key.step.kind = Kind::kKey;
  key.step.key = 77;
  key.step.line = 9;
  // Shifts the views behind the first by one: the long name is now at 2 and "Blue", with its own
  // reason, at 4. The traps and reason above were set by the old positions, so this has to come
  // after them.
  given.insert(given.begin() + 1, key);
  kivhost::ReplayedSteps replayed;
  for (std::size_t i = 0; i < given.size(); ++i) {
    // Gives the frames the numbers 10, 12, 13 and 14, with a gap where the key stands, so a number
    // worked out by counting frames from 1 would not read back.
    if (given[i].step.kind == Kind::kView) given[i].frame.number = static_cast<int>(i) + 10;
    replayed.push_back(given[i]);
  }
  // Only the frame at 2 is not placed, so only it gets an explanation, made from the name as
  // handed (47 bytes) and not as written. The placed "Blue" must keep the reason it was given,
  // which the loop below checks.
  replayed.explainFallbacks([](const std::string& object) { return "explained " + object; });
  given[2].frame.reason = "explained " + longName.substr(0, 47);

  ASSERT_EQ(replayed.size(), given.size());
  EXPECT_EQ(replayed.frameCount(), 4u);
  for (std::size_t i = 0; i < given.size(); ++i) {
    const ReplayedStep back = replayed[i];
    EXPECT_EQ(describe(back.step), describe(given[i].step)) << i;
    EXPECT_EQ(back.step.object, given[i].step.object) << i;
    if (given[i].step.kind != Kind::kView) {
      // A key has no frame to give, and asking for one yields an empty optional instead of a frame
      // of default values.
      EXPECT_FALSE(replayed.frame(i).has_value()) << i;
      continue;
    }
    const Frame& f = back.frame;
    const Frame& g = given[i].frame;
    EXPECT_EQ(f.number, g.number) << i;
    EXPECT_EQ(f.object, g.object) << i;
    EXPECT_EQ(f.placed, g.placed) << i;
    EXPECT_EQ(f.positionWritten, g.positionWritten) << i;
    EXPECT_EQ(f.position.x, g.position.x) << i;
    EXPECT_EQ(f.position.y, g.position.y) << i;
    EXPECT_EQ(f.position.z, g.position.z) << i;
    EXPECT_EQ(f.viewApplied, g.viewApplied) << i;
    EXPECT_EQ(f.viewAngle, g.viewAngle) << i;
    EXPECT_EQ(f.scaled, g.scaled) << i;
    EXPECT_EQ(f.answer, g.answer) << i;
    EXPECT_EQ(f.traps, g.traps) << i;
    EXPECT_EQ(f.reason, g.reason) << i;
    // describe() above shows the reals; the sign of the reference's -0.0 too.
    EXPECT_TRUE(std::signbit(back.step.reference.z)) << i;
    EXPECT_EQ(back.step.base.z, 1e300) << i;
  }
}

// ---- Replay through the real module --------------------------------------------------

const double kDegToRad = kiv::kDegreesToRadians;  // the module's own constant

class Replay : public ModuleTest {
 protected:
  // Initialises the module with "Red Car" and "Truck", then replays text.
  kivhost::ReplayedSteps replay(const std::string& text) {
    // Initialises anew on every call, before the replay. The expectations here do not end the
    // function, as googletest's ASSERT macros work only in functions returning void; after a
    // failure the result may be short, so callers check its size before they index it.
    init(kivhost::configText({{"Red Car", 0.0, 1.2, -0.35}, {"Truck", 0.5, 2.4, -3.8}}));
    const Session session = kivhost::parseSession(text, "s.txt");
    EXPECT_TRUE(session.replayable());
    kivhost::ReplayedSteps replayed;
    std::string error;
    EXPECT_TRUE(kivhost::replaySession(host(), session, &replayed, &error)) << error;
    return replayed;
  }

  // Drops keys and activations, so an index here is a frame's place among the views and not its
  // step's place in the session.
  static std::vector<Frame> frames(const kivhost::ReplayedSteps& replayed) {
    std::vector<Frame> found;
    for (const ReplayedStep& done : replayed) {
      if (done.step.kind == Kind::kView) found.push_back(done.frame);
    }
    return found;
  }
};

TEST_F(Replay, PlacedAndFallbackFrames) {
  // Nobody is not among the configured cameras and so falls back. The key stands after the first
  // view and turns only the later ones: Red Car keeps its 10 degrees, while Truck's -20 becomes
  // -19.
  const auto replayed = replay(
      "view \"Red Car\" 10  10 0 5  1.5 0.25 0\n"
      "key right\n"
      "view Nobody 0  1 2 3  4 5 6\n"
      "view Truck -20  -4 1 12  2 0.5 1\n");
  ASSERT_EQ(replayed.size(), 4u);
  const std::vector<Frame> f = frames(replayed);
  ASSERT_EQ(f.size(), 3u);

  EXPECT_EQ(f[0].number, 1);
  EXPECT_EQ(f[0].object, "Red Car");
  EXPECT_TRUE(f[0].placed);
  ASSERT_TRUE(f[0].positionWritten);
  // The stand-in host's HostAdjust widens its float, and HostCombine adds.
  EXPECT_EQ(f[0].position.x, 10.0 + static_cast<float>(1.5 + 0.0));
  EXPECT_EQ(f[0].position.y, 0.0 + static_cast<float>(0.25 + 1.2));
  EXPECT_EQ(f[0].position.z, 5.0 + -0.35);
  ASSERT_TRUE(f[0].viewApplied);
  EXPECT_EQ(f[0].viewAngle, static_cast<float>(10.0 * kDegToRad));
  // The divisor is 2 plus the whole part of |z|: 2 + 0 for Red Car's -0.35, and 2 + 3 for Truck's
  // -3.8 further down.
  EXPECT_EQ(f[0].scaled, static_cast<float>(1.5 / 2.0));  // |z| truncates to 0
  EXPECT_EQ(f[0].answer, 1);
  EXPECT_TRUE(f[0].traps.empty());

  EXPECT_EQ(f[1].number, 2);
  EXPECT_FALSE(f[1].placed);
  EXPECT_FALSE(f[1].positionWritten);
  EXPECT_FALSE(f[1].viewApplied);
  EXPECT_EQ(f[1].answer, kivhost::kFallbackAnswer);

  EXPECT_EQ(f[2].number, 3);
  EXPECT_TRUE(f[2].placed);
  EXPECT_EQ(f[2].position.x, -4.0 + static_cast<float>(2.0 + 0.5));
  EXPECT_EQ(f[2].viewAngle, static_cast<float>((-20.0 + 1.0) * kDegToRad));
  EXPECT_EQ(f[2].scaled, static_cast<float>(2.0 / 5.0));  // |z| = 3.8 truncates to 3
}

TEST_F(Replay, KeysTurnOneDegreeAPressAndOnlyWhileThisTypeIsActive) {
  // Each view after the first follows keys whose net turn is given on its line.
  const auto f =
      frames(replay("view \"Red Car\" 30 0 0 0 1 0 0\n"
                    "key right\nkey 77\n"
                    "view \"Red Car\" 30 0 0 0 1 0 0\n"  // +2
                    "key left\nkey 75\nkey 75\n"
                    "view \"Red Car\" 30 0 0 0 1 0 0\n"  // -1
                    "key 76\nkey 0\n"
                    "view \"Red Car\" 30 0 0 0 1 0 0\n"  // -1: other codes do nothing
                    "active cock\nkey right\nkey right\nkey left\n"
                    "view \"Red Car\" 30 0 0 0 1 0 0\n"  // -1: another type is active
                    "active abcd\nkey left\nkey left\nkey right\n"
                    "view \"Red Car\" 30 0 0 0 1 0 0\n"  // -1: and a third type
                    "active kivc\nkey right\n"
                    "view \"Red Car\" 30 0 0 0 1 0 0\n"));  // 0
  // The running sum of the turns: two presses right make 2, three left bring it to -1, and the
  // last right ends at 0. The keys under cock come to +1, so if they were counted the fifth frame
  // would show 0 instead of -1.
  const double offsets[] = {0, 2, -1, -1, -1, -1, 0};
  ASSERT_EQ(f.size(), 7u);
  for (std::size_t i = 0; i < f.size(); ++i) {
    ASSERT_TRUE(f[i].viewApplied) << i;
    EXPECT_EQ(f[i].viewAngle, static_cast<float>((30.0 + offsets[i]) * kDegToRad))
        << "frame " << f[i].number;
  }
}

// The replay names the callback that it lacks, and which one depends on the steps: views need
// CamComputeFrame and keys CamKeyDown. It refuses with an error and leaves the result empty.
TEST(ReplayGuard, AModuleWithoutCallbacksReplaysNothing) {
  kivhost::StandInHost host;  // no module initialised: the callback record is empty
  kivhost::ReplayedSteps replayed;
  std::string error;
  const Session views = kivhost::parseSession("view Blue 0 0 0 0 0 0 0\n", "s.txt");
  EXPECT_FALSE(kivhost::replaySession(host, views, &replayed, &error));
  EXPECT_NE(error.find("CamComputeFrame"), std::string::npos) << error;
  EXPECT_TRUE(replayed.empty());
  const Session keys = kivhost::parseSession("key left\n", "s.txt");
  EXPECT_FALSE(kivhost::replaySession(host, keys, &replayed, &error));
  EXPECT_NE(error.find("CamKeyDown"), std::string::npos) << error;
}

// ---- Output -----------------------------------------------------------------------------

TEST_F(Replay, JsonLinesReadBackToTheSameFrames) {
  const auto replayed = replay(
      "view \"Red Car\" 12.5  0.1 0.2 0.3  1.1 2.2 3.3\n"
      "key right\n"
      "view Nobody 0  1 2 3  4 5 6\n"
      "view Truck 0  0 0 0  nan 0 0\n"
      "view \"bad \xFF byte\" 0  0 0 0  0 0 0\n");
  std::ostringstream out;
  kivhost::writeFrameJsonLines(out, replayed);
  std::istringstream in(out.str());
  std::vector<nlohmann::json> rows;
  // Each line is parsed alone, and parse throws on anything that is not one complete JSON value,
  // so a value spread over two lines would fail here. Five steps give four rows, as the key has
  // none.
  for (std::string line; std::getline(in, line);) rows.push_back(nlohmann::json::parse(line));
  ASSERT_EQ(rows.size(), 4u) << out.str();

  const Frame& placed = replayed[0].frame;
  EXPECT_EQ(rows[0]["frame"], 1);
  EXPECT_EQ(rows[0]["line"], 1);
  EXPECT_EQ(rows[0]["object"], "Red Car");
  EXPECT_EQ(rows[0]["camera"], "placed");
  EXPECT_EQ(rows[0]["angle"].get<double>(), 12.5);
  EXPECT_EQ(rows[0]["base"], nlohmann::json({0.1, 0.2, 0.3}));
  EXPECT_EQ(rows[0]["reference"], nlohmann::json({1.1, 2.2, 3.3}));
  // Every real reads back bit for bit.
  EXPECT_EQ(rows[0]["position"][0].get<double>(), placed.position.x);
  EXPECT_EQ(rows[0]["position"][1].get<double>(), placed.position.y);
  EXPECT_EQ(rows[0]["position"][2].get<double>(), placed.position.z);
  EXPECT_EQ(rows[0]["view_angle"].get<double>(), placed.viewAngle);
  EXPECT_EQ(rows[0]["scaled"].get<double>(), placed.scaled);
  EXPECT_EQ(rows[0]["answer"], 1);

  EXPECT_EQ(rows[1]["frame"], 2);
  EXPECT_EQ(rows[1]["line"], 3);
  EXPECT_EQ(rows[1]["camera"], "fallback");
  EXPECT_TRUE(rows[1]["position"].is_null());
  EXPECT_TRUE(rows[1]["view_angle"].is_null());
  EXPECT_TRUE(rows[1]["scaled"].is_null());
  EXPECT_EQ(rows[1]["answer"], kivhost::kFallbackAnswer);

  // JSON cannot spell a NaN, so null stands for it. The frame's scaled value is computed from that
  // reference and is null too.
  EXPECT_TRUE(rows[2]["reference"][0].is_null());  // not a number
  EXPECT_TRUE(rows[2]["scaled"].is_null());
  EXPECT_EQ(rows[3]["object"], "bad \\xFF byte");  // not UTF-8: the byte as \xNN
}

TEST_F(Replay, TableRowsAlignAndEventsStandBetweenThem) {
  const auto replayed = replay(
      "view \"Red Car\" 0  10 0 5  1.5 0 0\n"
      "key right\n"
      "active cock\n"
      "view \"Gr\xC3\xBCn\" 0  0 0 0  1 0 0\n"  // two bytes, one column
      "active kivc\n"
      "view Truck 0  -4 0 12  2 0.5 1\n");
  std::ostringstream out;
  kivhost::writeFrameTable(out, replayed, false);
  std::istringstream in(out.str());
  std::vector<std::string> lines;
  // Expected are the header, three frame rows, the three events in the places where they happened,
  // and the count.
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  // The rows and the count alone; asked for, the legend of the columns after them.
  ASSERT_EQ(lines.size(), 8u) << out.str();
  std::ostringstream withLegend;
  kivhost::writeFrameTable(withLegend, replayed, true);
  EXPECT_EQ(withLegend.str(), out.str() + kivhost::frameTableLegend());
  EXPECT_EQ(lines[0].rfind("frame  object", 0), 0u) << lines[0];
  EXPECT_EQ(lines[2], "       key right (77)");
  EXPECT_EQ(lines[3], "       active cock (another camera type)");
  EXPECT_EQ(lines[5], "       active kivc (this module's camera type)");
  EXPECT_EQ(lines[7], "3 frames: 2 placed, 1 fallback");
  // The last column is right-aligned: every frame row ends where the header does.
  const auto columns = [](const std::string& s) {
    // Counts the bytes that do not continue a UTF-8 character, those not of the form 10xxxxxx.
    // "Gr\xC3\xBCn" has five bytes and counts as 4, because \xBC is left out. That equals the
    // shown width as long as no character is two columns wide.
    return std::count_if(s.begin(), s.end(), [](char c) { return (c & 0xC0) != 0x80; });
  };
  for (const std::size_t row : {std::size_t{1}, std::size_t{4}, std::size_t{6}})
    EXPECT_EQ(columns(lines[row]), columns(lines[0])) << lines[row];
  // Splitting at blanks works for this row because its name has none; "Red Car" would fall into
  // two cells. The five dashes are the position's three reals, the view angle and the scaled
  // value, none of which a fallback frame has.
  std::istringstream fallbackRow(lines[4]);
  std::vector<std::string> cells;
  for (std::string cell; fallbackRow >> cell;) cells.push_back(cell);
  EXPECT_EQ(cells, (std::vector<std::string>{"2", "Gr\xC3\xBCn", "fallback", "-", "-", "-", "-",
                                             "-", std::to_string(kivhost::kFallbackAnswer)}));
  // The first frame's x: base 10 plus reference 1.5 plus Red Car's offset 0.
  EXPECT_NE(lines[1].find("11.5"), std::string::npos) << lines[1];
}

}  // namespace
}  // namespace kivtest
