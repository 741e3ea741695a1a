// The language server's parts in-process: positions in both units over line
// ends and characters outside ASCII and the Basic Multilingual Plane, the
// framing's bad inputs, formatting that keeps the camera's table, hover and
// quick fixes on the check fixtures.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "check_files.h"
#include "host/check/config_check.h"
#include "host/lsp/document_features.h"
#include "host/lsp/message_stream.h"
#include "host/lsp/text_document.h"
#include "host/text/text_format.h"

namespace {

using kivhost::PositionEncoding;
using kivhost::TextDocument;
using kivhost::TextPosition;

TEST(LspPositions, OffsetsAndPositionsAgreeInBothUnits) {
  // "é" is 2 bytes and 1 UTF-16 unit; "😀" (U+1F600) 4 bytes and 2 units.
  const TextDocument doc(
      "a\xC3\xA9"
      "b\r\nx\xF0\x9F\x98\x80y\rz\n");
  struct Case {
    std::size_t offset;
    TextPosition utf8, utf16;
  } const cases[] = {
      {0, {0, 0}, {0, 0}}, {1, {0, 1}, {0, 1}},  {3, {0, 3}, {0, 2}},  {4, {0, 4}, {0, 3}},
      {7, {1, 1}, {1, 1}}, {11, {1, 5}, {1, 3}}, {13, {2, 0}, {2, 0}}, {15, {3, 0}, {3, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.offset);
    for (const auto& [encoding, position] : {std::pair{PositionEncoding::kUtf8, c.utf8},
                                             std::pair{PositionEncoding::kUtf16, c.utf16}}) {
      const TextPosition at = doc.positionOf(c.offset, encoding);
      EXPECT_EQ(at.line, position.line);
      EXPECT_EQ(at.character, position.character);
      std::size_t offset = 0;
      ASSERT_TRUE(doc.offsetOf(position, encoding, &offset));
      EXPECT_EQ(offset, c.offset);
    }
  }
  // The line break's own bytes are the line's end; a character past the end
  // stands at it; a line past the last is outside.
  std::size_t offset = 0;
  ASSERT_TRUE(doc.offsetOf({0, 99}, PositionEncoding::kUtf16, &offset));
  EXPECT_EQ(offset, 4u);
  EXPECT_EQ(doc.positionOf(5, PositionEncoding::kUtf16).character, 3);
  EXPECT_FALSE(doc.offsetOf({4, 0}, PositionEncoding::kUtf16, &offset));
  EXPECT_FALSE(doc.offsetOf({-1, 0}, PositionEncoding::kUtf16, &offset));
  // Findings count lines by line feeds only: the lone '\r' starts none.
  EXPECT_EQ(doc.offsetOfFinding(2, 6), 11u);  // the "y"
  EXPECT_EQ(doc.offsetOfFinding(9, 1), doc.size());
}

kivhost::IncomingMessage::Kind kindOf(const kivhost::IncomingMessage& m) {
  return m.kind;
}

TEST(LspFraming, BadInputIsToldAndTheNextMessageRead) {
  using Kind = kivhost::IncomingMessage::Kind;
  const std::string good = "Content-Length: 2\r\n\r\n{}";
  struct Case {
    const char* what;
    std::string input;
    std::vector<Kind> kinds;
  } const cases[] = {
      {"good, with a content type",
       "Content-Length: 2\r\nContent-Type: x\r\n\r\n{}" + good,
       {Kind::kMessage, Kind::kMessage, Kind::kEnd}},
      {"no Content-Length",
       "Content-Type: x\r\n\r\n{\"a\":1}" + good,
       {Kind::kFramingError, Kind::kMessage, Kind::kEnd}},
      {"a length that is no number",
       "Content-Length: 1e3\r\n\r\n{}" + good,
       {Kind::kFramingError, Kind::kMessage, Kind::kEnd}},
      {"a line that is no header",
       "hello\r\n\r\n" + good,
       {Kind::kFramingError, Kind::kMessage, Kind::kEnd}},
      {"a body that is not JSON",
       "Content-Length: 3\r\n\r\n{x}" + good,
       {Kind::kNotJson, Kind::kMessage, Kind::kEnd}},
      {"invalid UTF-8 in the body",
       "Content-Length: 5\r\n\r\n\"a\xFF\xFE\"" + good,
       {Kind::kNotJson, Kind::kMessage, Kind::kEnd}},
      {"a body too long to hold",
       "Content-Length: 100\r\n\r\n" + std::string(100, 'x') + good,
       {Kind::kTooLarge, Kind::kMessage, Kind::kEnd}},
      {"the input ends in a body",
       "Content-Length: 10\r\n\r\n{}",
       {Kind::kFramingError, Kind::kEnd}},
      {"the input ends in a header", "Content-Length: 10\r\n", {Kind::kFramingError, Kind::kEnd}},
      {"a header line without end",
       std::string(5000, 'h') + "\r\n\r\n" + good,
       {Kind::kFramingError, Kind::kMessage, Kind::kEnd}},
      {"empty", "", {Kind::kEnd}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::istringstream in(c.input);
    kivhost::MessageReader reader(in, 64);
    std::vector<Kind> kinds;
    for (std::size_t i = 0; i < 5; ++i) {
      const kivhost::IncomingMessage m = reader.next();
      kinds.push_back(kindOf(m));
      if (m.kind != Kind::kMessage && m.kind != Kind::kEnd) {
        EXPECT_FALSE(m.problem.empty());
      }
      if (m.kind == Kind::kEnd) break;
    }
    EXPECT_EQ(kinds, c.kinds);
  }
}

TEST(LspFormatting, LinesUpRecordsAndTheCameraReadsTheSameTable) {
  namespace fs = std::filesystem;
  int formatted = 0;
  for (const fs::directory_entry& file : fs::directory_iterator(kivtest::checkData(""))) {
    const std::string name = file.path().filename().string();
    SCOPED_TRACE(name);
    const TextDocument doc(kivtest::readFile(file.path().string()));
    const std::vector<kivhost::ByteEdit> edits = kivhost::formattingEdits(doc, name);
    if (edits.empty()) continue;
    ++formatted;
    std::string text = doc.text();
    for (auto e = edits.rbegin(); e != edits.rend(); ++e) {
      text.replace(e->begin, e->end - e->begin, e->replacement);
    }
    const kivhost::ConfigCheck before = kivhost::checkConfiguration(doc.text(), name, true);
    const kivhost::ConfigCheck after = kivhost::checkConfiguration(text, name, true);
    ASSERT_EQ(before.entries.size(), after.entries.size());
    for (std::size_t i = 0; i < before.entries.size(); ++i) {
      EXPECT_EQ(before.entries[i].name(), after.entries[i].name());
      for (const auto coordinate :
           {&kivhost::CheckedEntry::x, &kivhost::CheckedEntry::y, &kivhost::CheckedEntry::z}) {
        EXPECT_EQ(kivhost::exactRealText(before.entries[i].*coordinate),
                  kivhost::exactRealText(after.entries[i].*coordinate));
      }
    }
    EXPECT_EQ(before.errors, after.errors);
    EXPECT_EQ(before.warnings, after.warnings);
    // Formatting again changes nothing.
    EXPECT_TRUE(kivhost::formattingEdits(TextDocument(text), name).empty());
  }
  EXPECT_GT(formatted, 0);

  const TextDocument doc(
      "num_: 2\nposi:\n  \"Red Car\" 0.0 1.2 -0.35   # front\r\n\tBlue   0.10 1.05 -0.3\n");
  std::string text = doc.text();
  const std::vector<kivhost::ByteEdit> edits = kivhost::formattingEdits(doc, "KivCam.txt");
  for (auto e = edits.rbegin(); e != edits.rend(); ++e) {
    text.replace(e->begin, e->end - e->begin, e->replacement);
  }
  EXPECT_EQ(text,
            "num_: 2\nposi:\n"
            "    \"Red Car\"   0.0   1.2  -0.35  # front\r\n"
            "    Blue       0.10  1.05   -0.3\n");
}

TEST(LspFeatures, HoverTellsTheEntryTheCountTheKeywordAndTheRule) {
  const TextDocument doc(
      "num_: 3\nposi:\n    \"Red Car\" 0.0 1.2 -0.35\n    Red_Car_that_has_a_very_long_name_"
      "longer_than_forty_seven 1 2 3\n    \"Red Car\" 4 5 6\n");
  const kivhost::ConfigCheck check = kivhost::checkConfiguration(doc.text(), "KivCam.txt");
  kivhost::ProtocolStyle style;
  style.rulesPage = "file:///guide.md";
  const auto hoverAt = [&](std::int64_t line, std::int64_t column) {
    return kivhost::hoverText(doc, "KivCam.txt", check.diagnostics,
                              doc.offsetOfFinding(line, column), style);
  };
  struct Case {
    std::int64_t line, column;
    std::vector<std::string> says;
  } const cases[] = {
      {1, 1, {"num_:", "count of the camera's table"}},
      {1, 7, {"count 3 in force", "holds 3 entries"}},
      {2, 1, {"posi:", "this posi reads 3 records"}},
      {3, 6, {"Entry 1 of 3", "Red Car", "y 1.2", "z -0.35"}},
      {4, 6, {"Entry 2 of 3", "cut after 47 bytes"}},
      {5, 6, {"C037 duplicate-name", "Entry 3 of 3", "line 3, whose entry wins"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.line) + ":" + std::to_string(c.column));
    const std::string text = hoverAt(c.line, c.column);
    for (const std::string& part : c.says) EXPECT_NE(text.find(part), std::string::npos) << text;
  }
  EXPECT_EQ(kivhost::ruleLink(style, kivhost::RuleId::kDuplicateName), "file:///guide.md#c037");
}

TEST(LspFeatures, QuickFixesComeFromFixItsThePreferredCertain) {
  const TextDocument doc("num_: 1\nposi \n    Red 0.0 1,5 -0.35\n");
  const kivhost::ConfigCheck check = kivhost::checkConfiguration(doc.text(), "KivCam.txt");
  const kivhost::ProtocolStyle style;
  const nlohmann::json actions =
      kivhost::codeActionsJson(doc, "file:///KivCam.txt", check.diagnostics, 0, doc.size(), style);
  ASSERT_FALSE(actions.empty());
  for (const nlohmann::json& action : actions) {
    EXPECT_EQ(action["kind"], "quickfix");
    EXPECT_TRUE(action["isPreferred"].get<bool>()) << action.dump();
    EXPECT_FALSE(action["edit"]["changes"]["file:///KivCam.txt"].empty());
  }
  // Only the findings the range meets.
  const std::size_t line3 = doc.offsetOfFinding(3, 1);
  EXPECT_LT(kivhost::codeActionsJson(doc, "file:///KivCam.txt", check.diagnostics, line3, line3 + 4,
                                     style)
                .size(),
            actions.size());
}

TEST(LspFeatures, FixAllAppliesTheCertainFixItsAtOnce) {
  // Two certain slips and a guessed one (a keyword one slip from num_).
  const TextDocument doc("nun_: 2\nposi:\n    Red 0.0 1,5 -0.35\n    Blue \"0.1\" 1.05 -0.3\n");
  const kivhost::ConfigCheck check = kivhost::checkConfiguration(doc.text(), "KivCam.txt");
  const nlohmann::json action =
      kivhost::fixAllJson(doc, "file:///KivCam.txt", check.diagnostics, kivhost::ProtocolStyle());
  ASSERT_FALSE(action.is_null());
  EXPECT_EQ(action["kind"], kivhost::kFixAllKind);
  std::vector<kivhost::ByteEdit> edits;
  for (const nlohmann::json& e : action["edit"]["changes"]["file:///KivCam.txt"]) {
    std::size_t begin = 0;
    std::size_t end = 0;
    ASSERT_TRUE(doc.offsetOf({e["range"]["start"]["line"], e["range"]["start"]["character"]},
                             PositionEncoding::kUtf16, &begin));
    ASSERT_TRUE(doc.offsetOf({e["range"]["end"]["line"], e["range"]["end"]["character"]},
                             PositionEncoding::kUtf16, &end));
    edits.push_back({begin, end, e["newText"]});
  }
  std::sort(edits.begin(), edits.end(), [](const kivhost::ByteEdit& a, const kivhost::ByteEdit& b) {
    return a.begin > b.begin;
  });
  std::string text = doc.text();
  for (const kivhost::ByteEdit& e : edits) text.replace(e.begin, e.end - e.begin, e.replacement);
  EXPECT_EQ(text, "nun_: 2\nposi:\n    Red 0.0 1.5 -0.35\n    Blue 0.1 1.05 -0.3\n");
  // What is left has no certain fix.
  const kivhost::ConfigCheck after = kivhost::checkConfiguration(text, "KivCam.txt");
  EXPECT_TRUE(kivhost::fixAllJson(TextDocument(text), "file:///KivCam.txt", after.diagnostics,
                                  kivhost::ProtocolStyle())
                  .is_null());
}

TEST(LspFeatures, FileNamesOfUris) {
  EXPECT_EQ(kivhost::uriFileName("file:///x/Kiv%43am.txt"), "KivCam.txt");
}

}  // namespace
