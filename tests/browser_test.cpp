// The pages of run --html and check --html in a real browser (headless
// Chromium): each is rendered to a screenshot with the browser's log on, which
// must hold no console message (a blocked fetch, a script error), and rendered
// again with browser_check.js in front of it, which checks after layout that
// every frame or entry has its marks and label where its coordinates say.
// A page that run --watch keeps up to date is opened once and followed by the
// browser through its refresh, with no script of its own.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <random>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "host/check/check_command.h"
#include "host/run/run_command.h"
#include "test_support.h"

namespace kivtest {
namespace {

namespace fs = std::filesystem;

std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void writeFile(const fs::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// Single quotes for the shell.
std::string shellQuoted(const std::string& text) {
  std::string out = "'";
  for (const char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// Headless Chromium with a profile of its own, its log in a file.
class Browser {
 public:
  explicit Browser(fs::path folder) : folder_(std::move(folder)) {
    fs::create_directories(folder_ / "profile");
  }

  // Runs the browser on page with options; answers its exit status and
  // leaves its standard output and log in *out and *log.
  int run(const fs::path& page, const std::string& options, std::string* out, std::string* log) {
    const fs::path outFile = folder_ / "browser.out";
    const fs::path logFile = folder_ / "browser.log";
    const std::string command =
        "timeout 120 " + shellQuoted(KIVCAM_CHROMIUM) +
        " --headless --no-sandbox --disable-gpu --hide-scrollbars --no-first-run"
        " --user-data-dir=" +
        shellQuoted((folder_ / "profile").string()) + " --enable-logging=stderr --v=0 " + options +
        " " + shellQuoted("file://" + fs::absolute(page).string()) + " >" +
        shellQuoted(outFile.string()) + " 2>" + shellQuoted(logFile.string()) + " </dev/null";
    const int status = std::system(command.c_str());
    *out = readFile(outFile);
    *log = readFile(logFile);
    return status;
  }

 private:
  fs::path folder_;
};

// The console messages of the page in the browser's log.
std::vector<std::string> consoleLines(const std::string& log) {
  std::vector<std::string> lines;
  std::istringstream in(log);
  for (std::string line; std::getline(in, line);) {
    if (line.find(":CONSOLE") != std::string::npos) lines.push_back(line);
  }
  return lines;
}

std::string unescapeHtml(std::string text) {
  const std::pair<const char*, const char*> entities[] = {
      {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&#39;", "'"}, {"&amp;", "&"}};
  for (const auto& entity : entities) {
    for (std::size_t at = text.find(entity.first); at != std::string::npos;
         at = text.find(entity.first, at + 1)) {
      text.replace(at, std::strlen(entity.first), entity.second);
    }
  }
  return text;
}

const nlohmann::json kViews = nlohmann::json::array(
    {{{"id", "top"}, {"across", 0}, {"up", 2}}, {{"id", "side"}, {"across", 0}, {"up", 1}}});

class BrowserTest : public ::testing::Test {
 protected:
  BrowserTest() : folder_(KIVCAM_BROWSER_OUTPUT_DIR), browser_(folder_) {
    fs::create_directories(folder_);
  }

  // Takes the screenshot of page into picture, with a clean console; then
  // checks the page's layout with browser_check.js and the expected data.
  void render(const fs::path& page, const fs::path& picture, int height, nlohmann::json expected) {
    std::string out, log;
    fs::remove(picture);
    const std::string size = "--window-size=1400," + std::to_string(height);
    ASSERT_EQ(
        browser_.run(page, size + " --screenshot=" + shellQuoted(picture.string()), &out, &log), 0)
        << log;
    EXPECT_EQ(consoleLines(log), std::vector<std::string>()) << page;
    const std::string png = readFile(picture);
    ASSERT_GT(png.size(), 20000u) << picture << " is missing or nearly blank";
    EXPECT_EQ(png.substr(0, 8), "\x89PNG\r\n\x1A\n");

    // The check goes in at the top of the head, before the page's own
    // security policy (which allows no script) takes effect.
    const std::string source = readFile(page);
    expected["source"] = source;
    expected["views"] = kViews;
    // "</" written "<\\/", so that no text in the data closes the script; in
    // one pass, as a replacement in place moves the rest of a page of
    // megabytes for each of its closing tags.
    const std::string dumped = expected.dump();
    std::string data;
    data.reserve(dumped.size() + dumped.size() / 8);
    for (std::size_t at = 0; at < dumped.size(); ++at) {
      data += dumped[at];
      if (dumped[at] == '<' && at + 1 < dumped.size() && dumped[at + 1] == '/') data += '\\';
    }
    const std::string script = "<script>var KIVCAM_EXPECTED = " + data + ";\n" +
                               readFile(fs::path(KIVCAM_SOURCE_DIR) / "tests/browser_check.js") +
                               "</script>\n";
    std::string checked = source;
    const std::size_t head = checked.find("<head>\n");
    ASSERT_NE(head, std::string::npos);
    checked.insert(head + 7, script);
    const fs::path checkedPage = folder_ / (page.stem().string() + "-checked.html");
    writeFile(checkedPage, checked);
    ASSERT_EQ(browser_.run(checkedPage, size + " --dump-dom", &out, &log), 0) << log;
    EXPECT_EQ(consoleLines(log), std::vector<std::string>()) << checkedPage;
    const std::size_t begin = out.find("BROWSER-CHECK-BEGIN\n");
    const std::size_t end = out.find("\nBROWSER-CHECK-END");
    ASSERT_TRUE(begin != std::string::npos && end != std::string::npos)
        << "the check left no verdict in the page:\n"
        << out.substr(0, 2000) << log;
    EXPECT_EQ(unescapeHtml(out.substr(begin + 20, end - begin - 20)), "PASS") << checkedPage;
  }

  fs::path folder_;
  Browser browser_;
};

std::vector<double> vector3(const nlohmann::json& value) {
  return {value[0].get<double>(), value[1].get<double>(), value[2].get<double>()};
}

TEST_F(BrowserTest, TheExampleShowsEveryPlacedFrameWhereItsCoordinatesSay) {
  const std::string examples = std::string(KIVCAM_SOURCE_DIR) + "/examples";
  const fs::path page = folder_ / "example.html";
  const kivhost::Arguments args = {"--module", modulePath(), "--root",
                                   examples,   "--json",     "--html=" + page.string()};
  std::ostringstream json, err;
  ASSERT_EQ(kivhost::runCommand(args, json, err), kivhost::kExitOk) << err.str();
  nlohmann::json frames = nlohmann::json::array();
  std::istringstream lines(json.str());
  for (std::string line; std::getline(lines, line);) {
    const nlohmann::json frame = nlohmann::json::parse(line);
    if (frame.at("camera") != "placed") continue;
    frames.push_back({{"number", frame.at("frame")},
                      {"object", frame.at("object")},
                      {"base", vector3(frame.at("base"))},
                      {"camera", vector3(frame.at("position"))},
                      {"viewAngle", frame.at("view_angle")}});
  }
  ASSERT_EQ(frames.size(), 7u);
  render(page, folder_ / "example.png", 1150, {{"frames", frames}});
}

// 500 entries in a plausible spread, with the faults a page must show: an
// outlier (a misplaced decimal point), a duplicate, an empty and a long name.
std::string fiveHundredEntries(nlohmann::json* entries) {
  static const char* const kKinds[] = {"Car",     "Truck", "Van",  "Bus",
                                       "Tractor", "Bike",  "Tank", "Boat"};
  std::mt19937 random(2024);
  const auto uniform = [&](double lo, double hi) {
    return lo + (hi - lo) * (static_cast<double>(random()) / 4294967296.0);
  };
  const std::string longName = "Articulated Bus of the Night Line With a Long Name 99";
  std::string text = "num_: 500\nposi:\n";
  for (int i = 1; i <= 500; ++i) {
    char number[8];
    std::snprintf(number, sizeof number, "%03d", i);
    std::string name = std::string(kKinds[i % 8]) + " " + number;
    std::string shape = "entry";
    const double values[3] = {uniform(-2, 2), uniform(0.5, 3), uniform(-6, -0.5)};
    char coordinates[3][32];
    for (int axis = 0; axis < 3; ++axis) {
      std::snprintf(coordinates[axis], sizeof coordinates[axis], "%.2f", values[axis]);
    }
    if (i == 124) std::snprintf(coordinates[0], sizeof coordinates[0], "20.00");
    if (i == 322) name = std::string(kKinds[1]) + " 001", shape = "unused";
    if (i == 401) name = "", shape = "unused";
    if (i == 451) name = longName, shape = "cut";
    text +=
        "  \"" + name + "\" " + coordinates[0] + " " + coordinates[1] + " " + coordinates[2] + "\n";
    const std::string held = shape == "cut" ? name.substr(0, 47) : name;
    entries->push_back(
        {{"index", i},
         {"label", held.empty() ? "(empty name)" : held},
         {"shape", shape},
         {"outlier", i == 124},
         {"offset",
          {std::strtod(coordinates[0], nullptr), std::strtod(coordinates[1], nullptr),
           std::strtod(coordinates[2], nullptr)}}});
  }
  return text;
}

TEST_F(BrowserTest, FiveHundredEntriesStayLegible) {
  nlohmann::json entries = nlohmann::json::array();
  const fs::path config = folder_ / "entries-500.txt";
  writeFile(config, fiveHundredEntries(&entries));
  const fs::path page = folder_ / "entries-500.html";
  std::ostringstream out, err;
  ASSERT_EQ(kivhost::checkCommand({"--html", page.string(), config.string()}, out, err),
            kivhost::kExitFindings)
      << err.str();
  EXPECT_NE(out.str().find("duplicate name 'Truck 001'"), std::string::npos) << out.str();
  EXPECT_NE(out.str().find("x of 'Tractor 124' is 20.00, far outside the spread of the others"),
            std::string::npos)
      << out.str();
  render(page, folder_ / "entries-500.png", 1250, {{"entries", entries}});
}

// 300 entries with one far out at x = 50, on both pages: each view frames the
// bulk, which spans most of it, the outlier is a pointer at the frame's edge
// with its name and offset, and the check page marks it.
TEST_F(BrowserTest, ThreeHundredEntriesWithAnOutlierFrameTheBulk) {
  std::mt19937 random(300);
  const auto uniform = [&](double lo, double hi) {
    return lo + (hi - lo) * (static_cast<double>(random()) / 4294967296.0);
  };
  static const char* const kKinds[] = {"Car", "Van", "Truck", "Bus"};
  std::string config = "num_: 300\nposi:\n", session;
  nlohmann::json entries = nlohmann::json::array();
  for (int i = 1; i <= 300; ++i) {
    char line[160];
    const double x = i == 124 ? 50.0 : std::round(uniform(-2, 2) * 100) / 100;
    const double y = std::round(uniform(0.5, 3) * 100) / 100;
    const double z = std::round(uniform(-2.5, -0.2) * 100) / 100;
    const std::string name = std::string(kKinds[i % 4]) + " " + std::to_string(i);
    std::snprintf(line, sizeof line, "  \"%s\" %.2f %.2f %.2f\n", name.c_str(), x, y, z);
    config += line;
    session += "view \"" + name + "\" " + std::to_string((i * 37) % 360) + " 0 0 0 1 0 0\n";
    entries.push_back({{"index", i},
                       {"label", name},
                       {"shape", "entry"},
                       {"outlier", i == 124},
                       {"offset", {x, y, z}}});
  }
  const fs::path root = folder_ / "entries-300";
  fs::create_directories(root / "modules");
  writeFile(root / "modules" / "KivCam.txt", config);
  writeFile(root / "session.txt", session);

  const fs::path checkPage = folder_ / "entries-300-check.html";
  std::ostringstream out, err;
  ASSERT_EQ(
      kivhost::checkCommand(
          {"--html", checkPage.string(), (root / "modules" / "KivCam.txt").string()}, out, err),
      kivhost::kExitOk)
      << err.str();
  EXPECT_NE(out.str().find("x of 'Car 124' is 50.00, far outside the spread of the others"),
            std::string::npos)
      << out.str();
  render(checkPage, folder_ / "entries-300-check.png", 1100,
         {{"entries", entries}, {"bulk", true}});

  const fs::path runPage = folder_ / "entries-300-run.html";
  std::ostringstream json, runErr;
  ASSERT_EQ(kivhost::runCommand({"--module", modulePath(), "--root", root.string(), "--json",
                                 "--html=" + runPage.string()},
                                json, runErr),
            kivhost::kExitOk)
      << runErr.str();
  nlohmann::json frames = nlohmann::json::array();
  std::istringstream lines(json.str());
  for (std::string line; std::getline(lines, line);) {
    const nlohmann::json frame = nlohmann::json::parse(line);
    if (frame.at("kind") != "frame" || frame.at("camera") != "placed") continue;
    frames.push_back({{"number", frame.at("frame")},
                      {"object", frame.at("object")},
                      {"base", vector3(frame.at("base"))},
                      {"camera", vector3(frame.at("position"))},
                      {"viewAngle", frame.at("view_angle")}});
  }
  ASSERT_EQ(frames.size(), 300u);
  render(runPage, folder_ / "entries-300-run.png", 1100, {{"frames", frames}});
}

extern "C" char** environ;

// A program started beside the test, in a process group of its own, its
// output in files.
class Child {
 public:
  Child(const std::vector<std::string>& command, const fs::path& out, const fs::path& err) {
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_addopen(&files, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&files, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&files, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attributes, 0);
    std::vector<char*> argv;
    argv.reserve(command.size() + 1);
    for (const std::string& argument : command) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    if (posix_spawn(&pid_, argv[0], &files, &attributes, argv.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&files);
    posix_spawnattr_destroy(&attributes);
  }
  ~Child() {
    if (pid_ > 0) {
      kill(-pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  bool started() const { return pid_ > 0; }
  // Sends signal to the program alone (the browser: to its whole group) and
  // answers its wait status.
  int end(int signal, bool group) {
    kill(group ? -pid_ : pid_, signal);
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
    return status;
  }

 private:
  pid_t pid_ = -1;
};

// Waits (generously) until found answers true for the text of file.
bool awaitText(const fs::path& file, const std::function<bool(const std::string&)>& found) {
  for (int i = 0; i < 1200; ++i) {
    if (found(readFile(file))) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return false;
}

// The page opened in a frame of a page of the test's own, whose script reads
// the watched page each time it loads and logs where the first frame's
// camera mark is drawn in the side view, in world units, from the view's own
// ticks: "KIVCAM-WATCH load N up=Y title=...".
const char kWatchingPage[] = R"(<!DOCTYPE html>
<html><head><meta charset="utf-8"><title>watching</title></head><body>
<iframe id="watched" src="watched.html" width="900" height="1200"></iframe>
<script>
var loads = 0;
document.getElementById('watched').addEventListener('load', function () {
  ++loads;
  var d = this.contentDocument, line = 'KIVCAM-WATCH load ' + loads;
  try {
    var view = d.getElementById('side-view'), ticks = view.querySelectorAll('g.tick-up');
    var centerY = function (e) { var r = e.getBoundingClientRect(); return r.top + r.height / 2; };
    var a = ticks[0], b = ticks[ticks.length - 1];
    var va = parseFloat(a.querySelector('text').textContent), ya = centerY(a.querySelector('line'));
    var vb = parseFloat(b.querySelector('text').textContent), yb = centerY(b.querySelector('line'));
    var mark = d.querySelector('#side-frame-1 .camera');
    var up = va + (centerY(mark) - ya) * (vb - va) / (yb - ya);
    line += ' up=' + up.toFixed(3) + ' title=' + d.querySelector('#side-frame-1 title').textContent;
  } catch (e) {
    line += ' error=' + e;
  }
  console.log(line);
});
</script></body></html>
)";

// The up values of the loads logged so far, in order.
std::vector<double> loggedUps(const std::string& log) {
  std::vector<double> ups;
  static const std::regex kLoad("KIVCAM-WATCH load [0-9]+ up=(-?[0-9.]+)");
  for (std::sregex_iterator at(log.begin(), log.end(), kLoad), end; at != end; ++at) {
    ups.push_back(std::stod((*at)[1].str()));
  }
  return ups;
}

// 5,000 entries, with one far out at x = 20 (a misplaced decimal point) and a
// duplicate, on both pages: the views shade the density under the marks and
// label only what stands out, so the outlier and the duplicate keep their
// labels and the rest is no carpet of marks; every mark still sits where its
// coordinates say.
TEST_F(BrowserTest, FiveThousandEntriesShowTheirDensity) {
  std::mt19937 random(5000);
  std::normal_distribution<double> spread(0.0, 1.0);
  static const char* const kKinds[] = {"Car", "Van", "Truck", "Bus"};
  std::string config = "num_: 5000\nposi:\n", session;
  nlohmann::json entries = nlohmann::json::array();
  for (int i = 1; i <= 5000; ++i) {
    char line[160];
    const double x = i == 4321 ? 20.0 : std::round(spread(random) * 80) / 100;
    const double y = std::round((1.5 + spread(random) * 0.4) * 100) / 100;
    const double z = std::round((-2.0 + spread(random) * 0.6) * 100) / 100;
    std::string name = std::string(kKinds[i % 4]) + " " + std::to_string(i);
    std::string shape = "entry";
    if (i == 2500) name = "Van 1", shape = "unused";
    std::snprintf(line, sizeof line, "  \"%s\" %.2f %.2f %.2f\n", name.c_str(), x, y, z);
    config += line;
    session += "view \"" + name + "\" " + std::to_string((i * 37) % 360) + " 0 0 0 1 0 0\n";
    entries.push_back({{"index", i},
                       {"label", name},
                       {"shape", shape},
                       {"outlier", i == 4321},
                       {"offset", {x, y, z}}});
  }
  const fs::path root = folder_ / "entries-5000";
  fs::create_directories(root / "modules");
  writeFile(root / "modules" / "KivCam.txt", config);
  writeFile(root / "session.txt", session);

  const fs::path checkPage = folder_ / "entries-5000-check.html";
  std::ostringstream out, err;
  ASSERT_EQ(
      kivhost::checkCommand(
          {"--html", checkPage.string(), (root / "modules" / "KivCam.txt").string()}, out, err),
      kivhost::kExitFindings)
      << err.str();
  const std::string checkSource = readFile(checkPage);
  EXPECT_NE(checkSource.find("<g class=\"density\">"), std::string::npos);
  EXPECT_NE(checkSource.find(">Van 4321"), std::string::npos) << "the outlier has no label";
  render(checkPage, folder_ / "entries-5000-check.png", 1300, {{"entries", entries}});

  const fs::path runPage = folder_ / "entries-5000-run.html";
  std::ostringstream json, runErr;
  ASSERT_EQ(kivhost::runCommand({"--module", modulePath(), "--root", root.string(), "--json",
                                 "--html=" + runPage.string()},
                                json, runErr),
            kivhost::kExitOk)
      << runErr.str();
  nlohmann::json frames = nlohmann::json::array();
  std::istringstream lines(json.str());
  for (std::string line; std::getline(lines, line);) {
    const nlohmann::json frame = nlohmann::json::parse(line);
    if (frame.at("kind") != "frame" || frame.at("camera") != "placed") continue;
    frames.push_back({{"number", frame.at("frame")},
                      {"object", frame.at("object")},
                      {"base", vector3(frame.at("base"))},
                      {"camera", vector3(frame.at("position"))},
                      {"viewAngle", frame.at("view_angle")}});
  }
  ASSERT_EQ(frames.size(), 5000u);
  const std::string runSource = readFile(runPage);
  EXPECT_NE(runSource.find("<g class=\"density\">"), std::string::npos);
  EXPECT_EQ(runSource.find("5000 of 5000 labels are left out"), std::string::npos);
  render(runPage, folder_ / "entries-5000-run.png", 1300, {{"frames", frames}});
}

TEST_F(BrowserTest, AWatchedPageShowsTheMovedMarkAfterTheRefresh) {
  const fs::path work = folder_ / "watch";
  fs::remove_all(work);
  fs::create_directories(work);
  fs::copy(fs::path(KIVCAM_SOURCE_DIR) / "examples", work / "game", fs::copy_options::recursive);
  const fs::path config = work / "game" / "modules" / "KivCam.txt";
  const fs::path page = work / "watched.html";
  Child watch({KIVCAM_HOST_PROGRAM, "run", "--module", modulePath(), "--root",
               (work / "game").string(), "--watch", "--html", page.string()},
              work / "watch.out", work / "watch.err");
  ASSERT_TRUE(watch.started());
  ASSERT_TRUE(awaitText(page, [](const std::string& text) { return !text.empty(); }))
      << readFile(work / "watch.err");
  const std::string first = readFile(page);
  EXPECT_NE(first.find("<meta http-equiv=\"refresh\" content=\"1\"/>"), std::string::npos);
  EXPECT_EQ(first.find("<script"), std::string::npos);

  writeFile(work / "watching.html", kWatchingPage);
  Child browser({KIVCAM_CHROMIUM, "--headless", "--no-sandbox", "--disable-gpu", "--no-first-run",
                 "--user-data-dir=" + (work / "profile").string(), "--allow-file-access-from-files",
                 "--enable-logging=stderr", "--v=0", "--window-size=1000,1300",
                 "file://" + fs::absolute(work / "watching.html").string()},
                work / "browser.out", work / "browser.log");
  ASSERT_TRUE(browser.started());
  // Red Car's camera is 1.2 up in the example.
  ASSERT_TRUE(awaitText(work / "browser.log", [](const std::string& log) {
    return !loggedUps(log).empty();
  })) << readFile(work / "browser.log");
  EXPECT_NEAR(loggedUps(readFile(work / "browser.log"))[0], 1.2, 0.05)
      << readFile(work / "browser.log");

  // Saved as an editor saves: a new file renamed over the old one.
  std::string text = readFile(config);
  const std::string before = "\"Red Car\"           0.00  1.20";
  ASSERT_NE(text.find(before), std::string::npos) << text;
  text.replace(text.find(before), before.size(), "\"Red Car\"           0.00  2.70");
  writeFile(config.string() + ".new", text);
  fs::rename(config.string() + ".new", config);

  // The tab, never reloaded by the test, follows: some load draws it 2.7 up.
  const bool moved = awaitText(work / "browser.log", [](const std::string& log) {
    const std::vector<double> ups = loggedUps(log);
    return !ups.empty() && std::abs(ups.back() - 2.7) < 0.05;
  });
  const std::string log = readFile(work / "browser.log");
  EXPECT_TRUE(moved) << log;
  EXPECT_NE(log.find("camera (11.5, 2.7, 4.65)"), std::string::npos) << log;
  EXPECT_EQ(log.find("error="), std::string::npos) << log;
  browser.end(SIGTERM, true);

  // The interrupt ends the watch with 0 and leaves the page without its refresh.
  const int status = watch.end(SIGINT, false);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  const std::string last = readFile(page);
  EXPECT_EQ(last.find("http-equiv=\"refresh\""), std::string::npos);
  EXPECT_NE(last.find("camera (11.5, 2.7, 4.65)"), std::string::npos);
  EXPECT_FALSE(fs::exists(page.string() + ".kivcam-new"));
}

}  // namespace
}  // namespace kivtest
