// kivcam-host run, called in-process: its options, its errors and what it
// writes where.
#include "host/run/run_command.h"

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "host/run/session.h"
#include "test_support.h"

namespace kivtest {
namespace {

namespace fs = std::filesystem;

// A folder of its own under the system's temporary folder, removed at the end.
class TempFolder {
 public:
  TempFolder() {
    std::random_device random;
    path_ = fs::temp_directory_path() / ("kivcam-run-" + std::to_string(random()));
    fs::create_directories(path_);
  }
  ~TempFolder() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  const fs::path& path() const { return path_; }
  std::string write(const std::string& name, const std::string& contents) const {
    const fs::path file = path_ / name;
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << contents;
    return file.string();
  }

 private:
  fs::path path_;
};

struct Result {
  int status;
  std::string out;
  std::vector<std::string> errLines;
};

Result run(const kivhost::Arguments& args) {
  std::ostringstream out, err;
  Result result;
  result.status = kivhost::runCommand(args, out, err);
  result.out = out.str();
  std::istringstream lines(err.str());
  for (std::string line; std::getline(lines, line);) result.errLines.push_back(line);
  return result;
}

const char kConfig[] =
    "num_: 2\n"
    "posi:\n"
    "  \"Red Car\" 0 1.2 -0.35\n"
    "  Blue 0.1 1.05 -0.3\n";
const char kSession[] =
    "view \"Red Car\" 0  10 0 5  1.5 0 0\n"
    "key left\n"
    "view Nobody 0  0 0 0  1 0 0\n"
    "view Blue 90  0 0 0  0.8 0.2 0\n";

// A game folder with the configuration and the session in it.
class RunCommand : public ::testing::Test {
 protected:
  RunCommand() {
    folder_.write("modules/KivCam.txt", kConfig);
    session_ = folder_.write("session.txt", kSession);
  }
  kivhost::Arguments options(std::initializer_list<std::string> more = {}) const {
    kivhost::Arguments args = {"--module", modulePath(), "--root", folder_.path().string()};
    args.insert(args.end(), more);
    return args;
  }
  TempFolder folder_;
  std::string session_;
};

TEST_F(RunCommand, ReplaysTheSessionOfTheGameFolder) {
  const Result result = run(options());
  EXPECT_EQ(result.status, kivhost::kExitOk);
  EXPECT_TRUE(result.errLines.empty()) << result.errLines.front();
  std::istringstream lines(result.out);
  std::vector<std::string> rows;
  for (std::string line; std::getline(lines, line);) rows.push_back(line);
  ASSERT_EQ(rows.size(), 6u) << result.out;
  EXPECT_NE(rows[1].find("Red Car"), std::string::npos);
  EXPECT_NE(rows[1].find("placed"), std::string::npos);
  EXPECT_EQ(rows[2], "       key left (75)");
  EXPECT_NE(rows[3].find("fallback"), std::string::npos);
  EXPECT_EQ(rows[5], "3 frames: 2 placed, 1 fallback");
}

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

TEST_F(RunCommand, ConfigurationFindingsAreShownAndTheRunGoesOn) {
  folder_.write("modules/KivCam.txt", "num_: 1\nposi:\n  Blue 0.1 x -0.3\n");
  const Result result = run(options());
  EXPECT_EQ(result.status, kivhost::kExitOk);
  ASSERT_FALSE(result.errLines.empty());
  EXPECT_NE(result.errLines[0].find("KivCam.txt:3:12: error: expected a decimal real"),
            std::string::npos)
      << result.errLines[0];
  EXPECT_NE(result.out.find("3 frames"), std::string::npos);

  fs::remove(folder_.path() / "modules" / "KivCam.txt");
  const Result missing = run(options());
  EXPECT_EQ(missing.status, kivhost::kExitOk);
  ASSERT_EQ(missing.errLines.size(), 1u);
  EXPECT_EQ(
      missing.errLines[0].rfind("kivcam-host run: warning: no such file: modules\\KivCam.txt", 0),
      0u)
      << missing.errLines[0];
  EXPECT_NE(missing.out.find("3 frames: 0 placed, 3 fallback"), std::string::npos);
}

TEST_F(RunCommand, AFaultySessionReplaysNothing) {
  const std::string bad = folder_.write("bad.txt", "key left\nview Blue 0 0 0\nkey up\n");
  const Result result = run(options({"--session", bad}));
  EXPECT_EQ(result.status, kivhost::kExitUsage);
  EXPECT_TRUE(result.out.empty()) << result.out;
  ASSERT_EQ(result.errLines.size(), 3u);
  EXPECT_EQ(result.errLines[0].rfind(bad + ":2:1: error: view: expected the base vector's z", 0),
            0u)
      << result.errLines[0];
  EXPECT_EQ(result.errLines[1].rfind(bad + ":3:5: error: key: expected left, right", 0), 0u)
      << result.errLines[1];
  EXPECT_EQ(result.errLines[2], "kivcam-host run: nothing replayed: the session has errors");
}

TEST_F(RunCommand, UsageErrorsAreOneLineAndExitTwo) {
  const std::string missing = (folder_.path() / "missing").string();
  const std::string notAModule = dataPath("not-a-module.txt");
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
      {options({"--session", folder_.path().string()}), "no such session file: "},
  };
  for (const auto& c : cases) {
    const Result result = run(c.args);
    EXPECT_EQ(result.status, kivhost::kExitUsage) << c.message;
    EXPECT_TRUE(result.out.empty()) << c.message;
    ASSERT_EQ(result.errLines.size(), 1u) << c.message;
    EXPECT_EQ(result.errLines[0].rfind(std::string("kivcam-host run: ") + c.message, 0), 0u)
        << result.errLines[0];
  }
  // The line names the file that is missing.
  const Result result = run(options({"--session", missing}));
  ASSERT_EQ(result.errLines.size(), 1u);
  EXPECT_NE(result.errLines[0].find(missing), std::string::npos);
}

TEST(RunCommandInfo, HelpAndVersion) {
  for (const char* option : {"--help", "-h"}) {
    const Result help = run({option});
    EXPECT_EQ(help.status, kivhost::kExitOk);
    EXPECT_EQ(help.out.rfind("usage: kivcam-host run [--module PATH]", 0), 0u) << help.out;
    EXPECT_NE(help.out.find("view NAME ANGLE"), std::string::npos);
    EXPECT_TRUE(help.errLines.empty());
  }
  const Result version = run({"--version"});
  EXPECT_EQ(version.status, kivhost::kExitOk);
  EXPECT_EQ(version.out.rfind("kivcam-host ", 0), 0u) << version.out;
  EXPECT_EQ(version.out.back(), '\n');
}

TEST(RunDefaults, TheExampleFolderIsFoundBesideOrAboveTheProgram) {
  TempFolder tree;
  tree.write("source/examples/modules/KivCam.txt", kConfig);
  tree.write("release/modules/KivCam.txt", kConfig);
  fs::create_directories(tree.path() / "source" / "build" / "native" / "bin");
  const auto found = [](const fs::path& folder) {
    return fs::path(kivhost::findExamplesFolder(folder.string()));
  };
  const fs::path examples = tree.path() / "source" / "examples";
  EXPECT_EQ(found(tree.path() / "source" / "build" / "native" / "bin"), examples);
  EXPECT_EQ(found(tree.path() / "source" / "build" / "native" / "bin" / ""), examples);
  EXPECT_EQ(found(tree.path() / "source"), examples);
  // In the release archive the program's own folder is the game folder.
  EXPECT_EQ(found(tree.path() / "release"), tree.path() / "release");
  EXPECT_EQ(kivhost::findExamplesFolder(""), "");
}

}  // namespace
}  // namespace kivtest
