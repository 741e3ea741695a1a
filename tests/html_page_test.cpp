// The pages of run --html and check --html, as text: what reaches them is
// escaped, scales stay finite and readable for any data, frames that cannot be
// drawn are listed with the reason, and the commands write the page beside
// their usual output. How the pages render is tested in a browser
// (browser_test.cpp).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <random>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "host/check/check_command.h"
#include "host/check/check_page.h"
#include "host/check/config_check.h"
#include "host/program/file_watch.h"
#include "host/report/html_text.h"
#include "host/report/output_file.h"
#include "host/run/run_command.h"
#include "host/run/run_page.h"
#include "host/run/session_replay.h"
#include "host/text/system_path.h"
#include "test_support.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace kivtest {
namespace {

namespace fs = std::filesystem;
using kivhost::htmlText;

// True when text is well-formed UTF-8 (no overlong forms, no surrogates).
bool isUtf8(const std::string& text) {
  for (std::size_t i = 0; i < text.size();) {
    // Through a signed char, bytes from 0x80 up would be negative and fail the range tests below,
    // so the lead byte is read as unsigned.
    const unsigned char c = static_cast<unsigned char>(text[i]);
    // The sequence length follows from the lead byte. C0 and C1 could start only overlong forms
    // and F5 and above only values past U+10FFFF, so they get 0, as does a continuation byte (80
    // to BF) where a lead byte is due.
    std::size_t n = c < 0x80                 ? 1
                    : c >= 0xC2 && c <= 0xDF ? 2
                    : c >= 0xE0 && c <= 0xEF ? 3
                    : c >= 0xF0 && c <= 0xF4 ? 4
                                             : 0;
    // This must come before the inner loop, which reads text[i + 1] to text[i + n - 1] without a
    // bounds check of its own.
    if (n == 0 || i + n > text.size()) return false;
    // The shift drops the length bits of the lead byte: the mask is 0x1F for two bytes, 0x0F for
    // three and 0x07 for four. For E2 82 AC the value starts as 2, becomes 0x82 with the second
    // byte and 0x20AC with the third.
    unsigned value = n == 1 ? c : c & (0x7Fu >> n);
    for (std::size_t k = 1; k < n; ++k) {
      const unsigned char next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0) != 0x80) return false;
      value = (value << 6) | (next & 0x3Fu);
    }
    const unsigned least[] = {0, 0, 0x80, 0x800, 0x10000};
    // The smallest value each length may hold is looked up by n, which is what finds the overlong
    // forms the lead byte does not show: E0 80 80 gives 0, below 0x800. F4 90 80 80 gives 0x110000
    // and is refused by the upper limit.
    if (value < least[n] || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return false;
    i += n;
  }
  return true;
}

// The rule the table pins down: markup becomes entities, well-formed printable UTF-8 passes
// unchanged, and the remaining bytes are written one by one as a backslash, x and two hex digits.
// A sequence cut short must not swallow what follows it, so the "<" after E2 82 is still escaped
// as markup.
TEST(HtmlText, EscapesMarkupAndShowsBytesThatAreNotUtf8) {
  const struct {
    std::string in;
    std::string out;
  } cases[] = {
      {"Red Car", "Red Car"},
      {"<script>&\"'", "&lt;script&gt;&amp;&quot;&#39;"},
      {"Caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x9A\x97", "Caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x9A\x97"},
      {"Caf\xE9", "Caf\\xE9"},                                // Latin-1, not UTF-8
      {"\xC0\xAF", "\\xC0\\xAF"},                             // overlong '/'
      {"\xED\xA0\x80", "\\xED\\xA0\\x80"},                    // a surrogate
      {"\xF4\x90\x80\x80", "\\xF4\\x90\\x80\\x80"},           // past U+10FFFF
      {"\xE2\x82", "\\xE2\\x82"},                             // cut short at the end
      {"\xE2\x82<", "\\xE2\\x82&lt;"},                        // cut short before markup
      {"a\tb\nc\x7F\x01", "a\\x09b\\x0Ac\\x7F\\x01"},         // controls
      {"\xC2\x85\xEF\xBF\xBF", "\\xC2\\x85\\xEF\\xBF\\xBF"},  // C1 control, noncharacter
      {std::string("a\0b", 3), "a\\x00b"},
  };
  for (const auto& c : cases) EXPECT_EQ(htmlText(c.in), c.out) << c.in;
  // With the second argument true, tab and line feed are kept as they are, while a carriage return
  // is still shown as an escape.
  EXPECT_EQ(htmlText("a\tb\nc\r", true), "a\tb\nc\\x0D");
}

// A replayed view step, as replaySession makes it.
kivhost::ReplayedStep view(int number, const std::string& object, kiv::Vec3 base,
                           kiv::Vec3 position, double viewAngle, bool placed = true) {
  // The flags that tell whether a position was written and a view applied both follow placed, so a
  // test that needs them to differ changes the step afterwards. With placed false the answer is
  // 17986, the number the page is expected to quote for the fallback.
  kivhost::ReplayedStep done;
  done.step.kind = kivhost::SessionStep::Kind::kView;
  done.step.object = object;
  done.step.base = base;
  done.frame.number = number;
  done.frame.object = object;
  done.frame.placed = placed;
  done.frame.positionWritten = placed;
  done.frame.position = position;
  done.frame.viewApplied = placed;
  done.frame.viewAngle = viewAngle;
  done.frame.answer = placed ? 1 : 17986;
  return done;
}

std::string runPageOf(const std::vector<kivhost::ReplayedStep>& steps) {
  kivhost::ReplayedSteps replayed;
  for (const kivhost::ReplayedStep& done : steps) replayed.push_back(done);
  return kivhost::runPage(replayed, {"KivCam.so", "game", "session.txt", {}});
}

// The texts of the tick labels of one kind ("across" or "up") in view id.
std::vector<std::string> tickTexts(const std::string& page, const std::string& view,
                                   const std::string& kind) {
  // The view must be in the page: if its id is missing, start is npos and substr throws
  // std::out_of_range, which fails the test.
  const std::size_t start = page.find("id=\"" + view + "-view\"");
  const std::size_t end = page.find("</svg>", start);
  const std::string svg = page.substr(start, end - start);
  // The lazy match stops at the first text element after the tick's group opens, so one tick
  // cannot take the label of a later one. The dot does not match a line break, so a tick's markup
  // up to its text has to stand on one line.
  const std::regex tick("<g class=\"tick tick-" + kind + "\">.*?<text[^>]*>([^<]*)</text>");
  std::vector<std::string> texts;
  // The iterators point into svg, so it has to be a named string that outlives the loop, not a
  // temporary.
  for (std::sregex_iterator it(svg.begin(), svg.end(), tick), last; it != last; ++it) {
    texts.push_back((*it)[1]);
  }
  return texts;
}

// Every number in an attribute of the page's SVG, as written.
std::vector<std::string> svgNumbers(const std::string& page) {
  // The leading space makes the whole attribute name count: without it, the x in a longer name
  // ending in x would match as well.
  const std::regex attribute(
      " (?:x|y|x1|y1|x2|y2|cx|cy|r|width|height|points|d|viewBox)=\"([^\"]*)\"");
  // The letters are there so that "nan" and "inf" are collected as numbers too and fail the
  // caller's finite check instead of being passed over. Path commands such as M and L are not in
  // the set, so they separate numbers.
  const std::regex number("[-+0-9.eEnaifNI]+");
  std::vector<std::string> numbers;
  for (std::sregex_iterator it(page.begin(), page.end(), attribute), last; it != last; ++it) {
    const std::string value = (*it)[1];
    for (std::sregex_iterator n(value.begin(), value.end(), number), end; n != end; ++n) {
      numbers.push_back(n->str());
    }
  }
  return numbers;
}

// The page is read back as a reader would see it: the tick labels are parsed from their text and
// the coordinates from the attributes. A scale that breaks down on zero spread, a huge range or
// subnormal values therefore shows up as too few ticks, equal labels or numbers out of bounds.
TEST(RunPage, ScalesStayFiniteAndTicksDistinctForAnyData) {
  const double huge = 1e300;
  const struct {
    const char* what;
    std::vector<kiv::Vec3> points;  // base and camera of one frame each, in turn
  } cases[] = {
      {"one frame at the origin", {{0, 0, 0}, {0, 0, 0}}},
      {"a single frame", {{10, 0, 5}, {11.5, 1.2, 4.65}}},
      {"a tiny spread at a large value", {{1e15, 1e15, 1e15}, {1e15 + 0.5, 1e15, 1e15 + 0.25}}},
      {"the largest drawn", {{-huge, -huge, -huge}, {huge, huge, huge}}},
      {"subnormal", {{4e-320, 0, 0}, {0, 5e-324, 0}}},
      {"tall and narrow", {{0, -5000, 0}, {0.001, 5000, 0.001}}},
      {"one far beyond the rest",
       {{0, 0, 0}, {1, 1, 1}, {0, 0, 0}, {1, 2, 1}, {0, 0, 0}, {2, 1, 1}, {0, 0, 0}, {huge, 1, 1}}},
  };
  for (const auto& c : cases) {
    std::vector<kivhost::ReplayedStep> steps;
    // Points are taken in pairs, so index 0 and 1 make frame 1, index 2 and 3 make frame 2, and
    // the eight points of the last case make four frames.
    for (std::size_t i = 0; i + 1 < c.points.size(); i += 2) {
      steps.push_back(view(static_cast<int>(i / 2 + 1), "Car", c.points[i], c.points[i + 1], 0.5));
    }
    const std::string page = runPageOf(steps);
    for (const char* id : {"top", "side"}) {
      for (const char* kind : {"across", "up"}) {
        const std::vector<std::string> ticks = tickTexts(page, id, kind);
        // With fewer than two ticks there is no scale to read, and the order check below would
        // have nothing to compare.
        ASSERT_GE(ticks.size(), 2u) << c.what << ", " << id << " " << kind;
        for (std::size_t i = 1; i < ticks.size(); ++i) {
          // The labels are compared as printed, not as computed. For a spread of 0.5 at 1e15,
          // labels rounded to a few digits would all read the same, and the strict comparison
          // catches that.
          EXPECT_LT(std::strtod(ticks[i - 1].c_str(), nullptr),
                    std::strtod(ticks[i].c_str(), nullptr))
              << c.what << ", " << id << " " << kind << ": " << ticks[i - 1] << " " << ticks[i];
        }
        // Parsed as a number, "-0" equals 0 and would pass the order check, so it is looked for as
        // text.
        for (const std::string& tick : ticks) EXPECT_NE(tick, "-0") << c.what;
      }
    }
    for (const std::string& number : svgNumbers(page)) {
      const double value = std::strtod(number.c_str(), nullptr);
      // Being finite is not enough: a data value of 1e300 written without scaling is finite too.
      // The bound of 1e5 requires coordinates that have been brought down to the size of a
      // drawing.
      ASSERT_TRUE(std::isfinite(value) && std::fabs(value) < 1e5) << c.what << ": " << number;
    }
    EXPECT_NE(page.find("id=\"top-frame-1\""), std::string::npos) << c.what;
  }
}

// Frames 2 to 6 each have a different reason for not being drawn, while frames 1 and 7 are drawn.
// The reasons are compared in their escaped form, hence the entity for the apostrophe.
TEST(RunPage, FramesThatCannotBeDrawnAreListedWithTheReason) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  std::vector<kivhost::ReplayedStep> steps = {
      view(1, "Red Car", {10, 0, 5}, {11.5, 1.2, 4.65}, 0.0),
      view(2, "Green Tractor", {0, 0, 0}, {}, 0.0, false),
      view(3, "Lost", {0, 0, 0}, {nan, 1, 2}, 0.0),
      view(4, "Far", {0, 0, 0}, {1, 2e300, 2}, 0.0),
      view(5, "Based", {0, -inf, 0}, {1, 1, 1}, 0.0),
      view(6, "Silent", {0, 0, 0}, {1, 1, 1}, 0.0),
      view(7, "Unturned", {0, 0, 0}, {1, 1, 1}, nan),
  };
  // This is frame 6, "Silent": placed, yet without a written position. Its position still holds
  // the finite point 1, 1, 1, so the page has to go by the flag and not by the values.
  steps[5].frame.positionWritten = false;
  const std::string page = runPageOf(steps);
  const struct {
    const char* object;
    const char* reason;
  } listed[] = {
      {"Green Tractor",
       "no entry of this name and left the frame to the host&#39;s fallback "
       "camera (HostFallback answered 17986)"},
      {"Lost", "the camera position is not finite (x = nan)"},
      {"Far", "the camera position is too far out to draw (y = 2e+300, beyond 1e300)"},
      {"Based", "the base point is not finite (y = -inf)"},
      {"Silent", "the camera wrote no position"},
  };
  // Searching from the list onwards keeps marks and labels that stand before it from satisfying
  // the checks below. A page without the list makes substr throw.
  const std::string notDrawn = page.substr(page.find("id=\"not-drawn\""));
  for (const auto& item : listed) {
    EXPECT_NE(notDrawn.find(std::string("<td>") + item.object + "</td><td>"), std::string::npos)
        << item.object;
    EXPECT_NE(notDrawn.find(item.reason), std::string::npos) << item.reason;
  }
  EXPECT_NE(page.find("7 frames, 2 drawn, 5 not drawn"), std::string::npos);
  // A frame without a usable view angle is drawn, without a direction.
  const std::size_t unturned = page.find("id=\"top-frame-7\"");
  ASSERT_NE(unturned, std::string::npos);
  // The text is cut at the first closing group tag after the id, so a direction drawn for frame 1
  // cannot be mistaken for one of frame 7.
  const std::string marks = page.substr(unturned, page.find("</g>", unturned) - unturned);
  EXPECT_EQ(marks.find("direction"), std::string::npos) << marks;
  EXPECT_NE(page.find("id=\"top-frame-1\""), std::string::npos);
  // The frame table is there as run prints it.
  EXPECT_NE(page.find("7 frames: 6 placed, 1 fallback"), std::string::npos);
}

// The same name is given to a placed frame and to one left to the fallback, so it passes through
// the drawing as well as the list of frames not drawn. It mixes markup, quotes, two bytes that are
// not UTF-8 and a control byte.
TEST(RunPage, NamesReachThePageEscapedAndAsUtf8) {
  const std::string hostile = "<script>alert(1)</script>&\xE9\xFF\x01 \"q\" 'a'";
  const std::string page = runPageOf(
      {view(1, hostile, {0, 0, 0}, {1, 1, 1}, 0.0), view(2, hostile, {0, 0, 0}, {}, 0.0, false)});
  EXPECT_TRUE(isUtf8(page));
  // The whole page is searched, so this also requires that the page has no script element of its
  // own.
  EXPECT_EQ(page.find("<script"), std::string::npos);
  const std::string shown =
      "&lt;script&gt;alert(1)&lt;/script&gt;&amp;\\xE9\\xFF\\x01 "
      "&quot;q&quot; &#39;a&#39;";
  // In the title of the marks, the label, the list of frames not drawn.
  std::size_t count = 0;
  for (std::size_t at = page.find(shown); at != std::string::npos; at = page.find(shown, at + 1)) {
    ++count;
  }
  // Five fits a title and a label in each of the two views, plus one row in the list of frames not
  // drawn.
  EXPECT_GE(count, 5u) << page;
  // The frame table shows the control byte as run does, and the page escapes
  // the bytes that are not UTF-8 in it too.
  EXPECT_NE(page.find("&amp;\\xE9\\xFF\\x01 &quot;q&quot;"), std::string::npos);
}

// Forty differently named objects share the same two points, so their labels compete for the same
// space. Leaving a label out must not lose the name, which has to remain in the title of the mark.
TEST(RunPage, LabelsThatWouldCollideAreLeftOutAndTheMarksKeepTheirNames) {
  std::vector<kivhost::ReplayedStep> steps;
  for (int i = 1; i <= 40; ++i) {
    steps.push_back(view(i, "Car " + std::to_string(i), {0, 0, 0}, {1, 1, 1}, 0.0));
  }
  // One object seen in three frames at one place: one label names them all.
  steps.push_back(view(41, "Bus", {5, 0, 5}, {6, 1, 6}, 0.0));
  steps.push_back(view(42, "Bus", {5, 0, 5}, {6, 1, 6}, 0.0));
  steps.push_back(view(43, "Bus", {5, 0, 5}, {6, 1, 6}, 0.0));
  const std::string page = runPageOf(steps);
  const std::size_t top = page.find("id=\"top-view\"");
  const std::string svg = page.substr(top, page.find("</svg>", top) - top);
  const std::regex label("<text class=\"label\"[^>]*>([^<]*)</text>");
  std::vector<std::string> labels;
  for (std::sregex_iterator it(svg.begin(), svg.end(), label), end; it != end; ++it) {
    labels.push_back((*it)[1]);
  }
  // There are 41 different labels to place, 40 cars and the one shared by the three Bus frames.
  // Fewer than 12 may remain.
  EXPECT_LT(labels.size(), 12u);
  EXPECT_NE(std::find(labels.begin(), labels.end(), "Bus (frames 41, 42, 43)"), labels.end());
  EXPECT_NE(page.find("labels are left out where they would overlap others"), std::string::npos);
  for (int i = 1; i <= 40; ++i) {
    // The comma after the name and the colon after the frame number end the match, so "Car 1,
    // frame 1:" is not found in the title of car 10 or frame 10.
    EXPECT_NE(svg.find("<title>Car " + std::to_string(i) + ", frame " + std::to_string(i) + ":"),
              std::string::npos)
        << i;
  }
}

// The labels of view id in a page: each label's text, and whether it has a
// leader line.
std::vector<std::pair<std::string, bool>> viewLabels(const std::string& page,
                                                     const std::string& id) {
  const std::size_t start = page.find("id=\"" + id + "-view\"");
  const std::string svg = page.substr(start, page.find("</svg>", start) - start);
  // The leader line is an optional group directly before the label's text. Where a label has none,
  // that group takes no part in the match and its matched flag is false, which gives the second
  // half of the pair.
  const std::regex item(
      "<g class=\"label-item\"[^>]*>(<line class=\"leader\"[^>]*/>)?"
      "<text class=\"label\"[^>]*>([^<]*)</text></g>");
  std::vector<std::pair<std::string, bool>> labels;
  for (std::sregex_iterator it(svg.begin(), svg.end(), item), end; it != end; ++it) {
    labels.emplace_back((*it)[2], (*it)[1].matched);
  }
  return labels;
}

// Seven entries close together: every label is shown, those that cannot
// stand beside their mark with a leader line to it.
TEST(CheckPage, AFewCrowdedLabelsAreAllShownWithLeaderLines) {
  // The six crowded entries lie 0.01 apart on each axis, from 1.00 1.20 -1.00 to 1.05 1.25 -1.05.
  // "Apart" stretches the framed range, which pushes their marks closer together, and brings the
  // number of records to the 7 that the count announces.
  std::string text = "num_: 7\nposi:\n";
  for (int i = 0; i < 6; ++i) {
    char line[96];
    std::snprintf(line, sizeof line, "  \"Crowded %d\" %.2f %.2f %.2f\n", i, 1 + 0.01 * i,
                  1.2 + 0.01 * i, -1 - 0.01 * i);
    text += line;
  }
  text += "  Apart -1 0.5 -2\n";
  const kivhost::ConfigCheck check = kivhost::checkConfiguration(text, "seven.txt", true);
  const std::string page = kivhost::checkPage(check);
  for (const char* id : {"top", "side"}) {
    const auto labels = viewLabels(page, id);
    EXPECT_EQ(labels.size(), 7u) << id;
    EXPECT_TRUE(std::any_of(labels.begin(), labels.end(), [](const auto& l) { return l.second; }))
        << id << ": the crowded labels need leader lines";
  }
  // Seven labels are few enough to be moved aside, so the note about omitted labels, which the
  // page with 40 cars at one place carries, must be absent.
  EXPECT_EQ(page.find("labels are left out"), std::string::npos);
}

// 300 entries and one at x = 50: the views frame the other 299, and the one
// far out is a pointer at the frame's edge, named with its offset and marked
// as the outlier check warns of.
TEST(CheckPage, AnOutlierIsAPointerAndTheBulkIsFramed) {
  // The seed fixes the generator's output, but the standard leaves open how the distributions turn
  // it into values. The exact points may differ between standard libraries, so the checks rest on
  // the ranges alone.
  std::mt19937 random(5);
  std::uniform_real_distribution<double> across(-2, 2), up(0.5, 3), back(-2.5, -0.2);
  std::string text = "num_: 300\nposi:\n";
  for (int i = 1; i <= 300; ++i) {
    char line[96];
    // Entry 124 gets x = 50 while its y and z come from the usual ranges, so it stands out on x
    // alone, as the warning checked at the end says. The order in which the arguments draw their
    // numbers is unspecified, another reason not to rely on exact points.
    std::snprintf(line, sizeof line, "  e%d %.2f %.2f %.2f\n", i, i == 124 ? 50.0 : across(random),
                  up(random), back(random));
    text += line;
  }
  const kivhost::ConfigCheck check = kivhost::checkConfiguration(text, "300.txt", true);
  const std::string page = kivhost::checkPage(check);
  for (const char* id : {"top", "side"}) {
    const std::vector<std::string> ticks = tickTexts(page, id, "across");
    ASSERT_FALSE(ticks.empty());
    // The coordinates of the other entries lie between -2.5 and 3, so a last tick below 5 is
    // possible only if the 50 was left out of the range. The last tick is the largest, since the
    // labels ascend.
    EXPECT_LT(std::strtod(ticks.back().c_str(), nullptr), 5.0) << id << ": the bulk is framed";
    const std::string pointer =
        "<g class=\"pointer\" data-for=\"" + std::string(id) + "-entry-124\">";
    const std::size_t at = page.find(pointer);
    ASSERT_NE(at, std::string::npos) << id;
    // The search starts at the pointer's group, so the label found has to follow it in the page.
    EXPECT_NE(page.find(">e124 (50, ", at), std::string::npos) << id;
    const std::size_t mark = page.find("id=\"" + std::string(id) + "-entry-124\"");
    ASSERT_NE(mark, std::string::npos);
    // The entry keeps a mark under its own id besides the pointer, and that mark carries the
    // outlier class.
    EXPECT_NE(page.substr(mark, page.find("</g>", mark) - mark).find("class=\"outlier\""),
              std::string::npos);
  }
  EXPECT_NE(page.find("far outside the spread of the others on x"), std::string::npos);
  // An ordinary neighbour must have no pointer, or the check above would also pass on a page that
  // gives one to every entry.
  EXPECT_EQ(page.find("pointer\" data-for=\"top-entry-123\""), std::string::npos);
}

// A folder of its own, removed at the end.
class PageFolder : public ::testing::Test {
 protected:
  PageFolder() {
    std::random_device random;
    // The random number keeps test processes that run at the same time out of each other's folder.
    folder_ = fs::temp_directory_path() / ("kivcam-page-" + std::to_string(random()));
    fs::create_directories(folder_ / "modules");
  }
  ~PageFolder() override {
    std::error_code ignored;
    // The overload with an error code does not throw on a file system error; an exception leaving
    // a destructor would end the whole test program.
    fs::remove_all(folder_, ignored);
  }
  std::string write(const std::string& name, const std::string& text) {
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before a command reads it. Binary mode keeps line ends as given on every platform.
    std::ofstream((folder_ / name).string(), std::ios::binary) << text;
    return (folder_ / name).string();
  }
  static std::string read(const std::string& path) {
    // A file that cannot be opened reads as empty text, so a page that was not written shows up as
    // a failed search in the caller.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  }
  fs::path folder_;
};

// Runs either command with its output and errors caught in strings. Both results are replaced on
// each call, so a check after a call sees nothing left from an earlier one.
int command(int (*which)(const kivhost::Arguments&, std::ostream&, std::ostream&),
            const kivhost::Arguments& args, std::string* out, std::string* err) {
  std::ostringstream o, e;
  const int status = which(args, o, e);
  *out = o.str();
  *err = e.str();
  return status;
}

TEST_F(PageFolder, RunWritesThePageAndPrintsWhatItPrintsWithout) {
  write("modules/KivCam.txt", "num_: 1\nposi:\n  Blue 0.1 1.05 -0.3\n");
  write("session.txt", "view Blue 90 0 0 0 0.8 0.2 0\nview Nobody 0 0 0 0 1 0 0\n");
  const kivhost::Arguments args = {"--module", modulePath(), "--root", folder_.string()};
  std::string plain, html, err;
  ASSERT_EQ(command(kivhost::runCommand, args, &plain, &err), kivhost::kExitOk) << err;
  const std::string page = (folder_ / "page.html").string();
  kivhost::Arguments withPage = args;
  withPage.push_back("--html=" + page);
  ASSERT_EQ(command(kivhost::runCommand, withPage, &html, &err), kivhost::kExitOk) << err;
  EXPECT_EQ(html, plain);
  const std::string text = read(page);
  EXPECT_EQ(
      text.rfind("<!DOCTYPE html>\n<html xmlns=\"http://www.w3.org/1999/xhtml\" lang=\"en\">", 0),
      0u);
  EXPECT_NE(text.find("<title>KivCam placements: "), std::string::npos);
  EXPECT_NE(text.find("id=\"top-frame-1\""), std::string::npos);
  EXPECT_NE(text.find("<td>Nobody</td>"), std::string::npos);

  // A page that cannot be written is an error that says where and why: a
  // folder that does not exist, and (natively) a disk that is full, which
  // only shows once the last of the page is written.
  struct Unwritable {
    std::string path;
    std::string reason;
  };
#if defined(_WIN32)
  std::vector<Unwritable> unwritable = {{(folder_ / "no-folder" / "page.html").string(),
                                         kivhost::systemErrorText(ERROR_PATH_NOT_FOUND)}};
#else
  std::vector<Unwritable> unwritable = {
      {(folder_ / "no-folder" / "page.html").string(), "No such file or directory"},
      {"/dev/full", "No space left on device"}};
#endif
  for (const Unwritable& target : unwritable) {
    const kivhost::Arguments failing = {"--module",       modulePath(), "--root",
                                        folder_.string(), "--html",     target.path};
    EXPECT_EQ(command(kivhost::runCommand, failing, &html, &err), kivhost::kExitUsage);
    EXPECT_EQ(err, "kivcam-host run: cannot write the page to " + target.path + ": " +
                       target.reason + "\n");
    EXPECT_TRUE(html.empty());
  }
}

// The page of a run lists the findings of the files it read: a record
// missing its z is why its object falls back, and the page says so.
TEST_F(PageFolder, RunPageListsTheConfigurationsFindings) {
  write("modules/KivCam.txt", "num_: 2\nposi:\n  Blue 0.1 1.05 -0.3\n  Red 1 2\n");
  write("session.txt", "view Blue 90 0 0 0 0.8 0.2 0\nview Red 0 0 0 0 1 0 0\n");
  const std::string page = (folder_ / "page.html").string();
  const kivhost::Arguments args = {"--module",       modulePath(), "--root",
                                   folder_.string(), "--html",     page};
  std::string out, err;
  ASSERT_EQ(command(kivhost::runCommand, args, &out, &err), kivhost::kExitOk) << err;
  const std::string text = read(page);
  const std::size_t findings = text.find("<h2 id=\"findings\">Findings</h2>");
  ASSERT_NE(findings, std::string::npos);
  EXPECT_NE(text.find("KivCam.txt</code>: 1 error, 0 warnings.</p>", findings), std::string::npos)
      << text.substr(findings, 800);
  EXPECT_NE(text.find("<li class=\"error\">", findings), std::string::npos);
  EXPECT_NE(text.find("session.txt</code>: no problems.</p>", findings), std::string::npos);
}

// A watched run that fails leaves the earlier page with a notice at its top
// that it is from an earlier run, with the run's problems; the next failure's
// notice replaces it, and with no page yet the notice makes one.
TEST_F(PageFolder, AFailedRunMarksThePageAsFromAnEarlierRun) {
  const std::string body = "<h1>KivCam placements</h1>\n<p>frames</p>\n";
  const std::string page =
      write("page.html",
            kivhost::withRefresh(
                "<!DOCTYPE html>\n<html>\n<head>\n<title>t</title>\n</head>\n<body>\n<main>\n" +
                body + "</main>\n</body>\n</html>\n"));
  std::string problem;
  ASSERT_TRUE(kivhost::markPageStale(
      page, "09:30:01",
      {"session.txt:1:5: error: x < y", "nothing replayed: the session has errors"}, &problem))
      << problem;
  ASSERT_TRUE(kivhost::markPageStale(page, "09:30:07", {"nothing replayed: again"}, &problem))
      << problem;
  const std::string text = read(page);
  const std::size_t notice = text.find("<div class=\"stale\"");
  ASSERT_NE(notice, std::string::npos) << text;
  EXPECT_EQ(text.find("<div class=\"stale\"", notice + 1), std::string::npos) << text;
  EXPECT_LT(notice, text.find(body));  // at the top, with the page below it
  EXPECT_NE(text.find("This page is from an earlier run.</strong> The run at 09:30:07 failed"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("nothing replayed: again"), std::string::npos);
  EXPECT_EQ(text.find("x &lt; y"), std::string::npos);  // the first notice went
  // One refresh, so that an open tab follows the next run.
  const std::size_t refresh = text.find("http-equiv=\"refresh\"");
  EXPECT_NE(refresh, std::string::npos);
  EXPECT_EQ(text.find("http-equiv=\"refresh\"", refresh + 1), std::string::npos);

  const std::string fresh = (folder_ / "fresh.html").string();
  ASSERT_TRUE(kivhost::markPageStale(fresh, "09:31:00", {"no such session file: s.txt"}, &problem))
      << problem;
  const std::string made = read(fresh);
  EXPECT_NE(made.find("No run has drawn this page yet.</strong> The run at 09:31:00 failed"),
            std::string::npos)
      << made;
  EXPECT_NE(made.find("no such session file: s.txt"), std::string::npos);
}

// Every output file is written beside the old one and renamed over it: a
// write that fails midway (a full disk) leaves the old file as it was and
// nothing beside it, with the system's reason; one that succeeds replaces
// the text, and (natively) keeps the file's permissions and a link leading
// to it. A real full disk: output_safety.cmake.
TEST_F(PageFolder, AnOutputFileIsReplacedWholeOrNotAtAll) {
  const std::string old = "<!DOCTYPE html>\n<html><head><title>old</title></head></html>\n";
  const std::string page = write("page.html", old);
  const std::string text(200000, 'n');
  std::string problem;
#if defined(_WIN32)
  const std::string full = kivhost::systemErrorText(ERROR_DISK_FULL);
#else
  const std::string full = "No space left on device";
  ASSERT_EQ(chmod(page.c_str(), 0640), 0);
#endif
  std::string expected = "cannot write the page to " + page;
  expected += ": " + full;
  for (const std::size_t failAt : {std::size_t{0}, std::size_t{4096}, text.size() - 1}) {
    EXPECT_FALSE(kivhost::writeOutputFileFailingAfter(page, text, "the page", &problem, failAt));
    EXPECT_EQ(problem, expected) << failAt;
    EXPECT_EQ(read(page), old) << failAt;
    EXPECT_FALSE(fs::exists(page + ".kivcam-new")) << failAt;
  }
  EXPECT_NE(full, "File exists");

  // A leftover of a command that was killed is not written through.
  write("page.html.kivcam-new", "left");
  ASSERT_TRUE(kivhost::writeOutputFile(page, text, "the page", &problem)) << problem;
  EXPECT_EQ(read(page), text);
  EXPECT_EQ(read(page + ".kivcam-new"), "left");
  EXPECT_FALSE(fs::exists(page + ".kivcam-new-1"));
#if !defined(_WIN32)
  struct stat status = {};
  ASSERT_EQ(stat(page.c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 07777, 0640u);
  const std::string link = (folder_ / "link.html").string();
  fs::create_symlink(page, link);
  ASSERT_TRUE(kivhost::writeOutputFile(link, old, "the page", &problem)) << problem;
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(read(page), old);
#endif
}

TEST_F(PageFolder, CheckDrawsTheEntriesAndMarksThoseNeverUsed) {
  const std::string longName(50, 'L');
  const std::string config = write("KivCam.txt",
                                   "num_: 5\nposi:\n"
                                   "  Blue 0.1 1.05 -0.3\n"
                                   "  Truck 0 2.4 -0.8\n"
                                   "  Blue 9 9 9\n"
                                   "  \"\" 1 1 1\n"
                                   "  " +
                                       longName + " 0.2 1 -1\n");
  const std::string page = (folder_ / "check.html").string();
  std::string out, err;
  // Findings change the exit status but do not stop the page from being written, which the checks
  // below depend on.
  EXPECT_EQ(command(kivhost::checkCommand, {"--html", page, config}, &out, &err),
            kivhost::kExitFindings)
      << err;
  EXPECT_NE(out.find("duplicate name 'Blue'"), std::string::npos) << out;
  const std::string text = read(page);
  const struct {
    int entry;
    const char* mark;    // the shape that marks it
    const char* status;  // what the page says the camera does with it
  } cases[] = {
      {1, "<circle class=\"entry\"", "used"},
      {2, "<circle class=\"entry\"", "used"},
      {3, "<path class=\"unused\"", "never used: the entry at line 3 has the same name"},
      {4, "<path class=\"unused\"", "never used: its name is empty"},
      {5, "<polygon class=\"cut\"", "used for objects whose name begins with these 47 bytes"},
  };
  for (const auto& c : cases) {
    for (const char* view : {"top", "side"}) {
      // The id is matched without its closing quote, which is unambiguous for entries 1 to 5; from
      // ten entries on, "entry-1" would also match "entry-10".
      const std::string id = std::string("id=\"") + view + "-entry-" + std::to_string(c.entry);
      const std::size_t at = text.find(id);
      ASSERT_NE(at, std::string::npos) << id;
      const std::string mark = text.substr(at, text.find("</g>", at) - at);
      EXPECT_NE(mark.find(c.mark), std::string::npos) << mark;
      EXPECT_NE(mark.find(c.status), std::string::npos) << mark;
    }
  }
  EXPECT_NE(text.find("<td>" + longName.substr(0, 47) + "</td>"), std::string::npos);
  EXPECT_NE(text.find("KivCam.txt:5:3: error: duplicate name"), std::string::npos);

  // Records past what the file holds are entries of an empty name: said, not drawn.
  const std::string fewer = write("fewer.txt", "num_: 4\nposi:\n  Blue 0.1 1.05 -0.3\n");
  EXPECT_EQ(command(kivhost::checkCommand, {"--html=" + page, fewer}, &out, &err),
            kivhost::kExitFindings);
  // The count is 4 and the file holds one record, which leaves 3. The page is written to the same
  // path as before, so this also shows that the earlier one is replaced.
  EXPECT_NE(read(page).find("The table's other 3 entries have no record"), std::string::npos);

  // "--html=" never takes the next argument as the page: that would write it
  // over the configuration.
  for (const kivhost::Arguments& args :
       {kivhost::Arguments{"--html"}, kivhost::Arguments{"--html=", config}}) {
    EXPECT_EQ(command(kivhost::checkCommand, args, &out, &err), kivhost::kExitUsage);
    // Only the start of the message is compared, so more text may follow it.
    EXPECT_EQ(err.rfind("kivcam-host check: option --html needs a value", 0), 0u) << err;
  }
}

}  // namespace
}  // namespace kivtest
