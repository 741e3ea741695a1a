// Input that no careful user would give kivcam-host: bytes that are not UTF-8
// on their way to JSON, files that are not regular files, paths outside any
// code page, and the reader's streamed values against the whole-file parse.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <istream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <streambuf>
#include <string>
#include <string_view>
#include <vector>

#include "host/check/check_command.h"
#include "host/report/diagnostic.h"
#include "host/report/json_output.h"
#include "host/text/system_path.h"
#include "host/text/text_file.h"
#include "host/text/utf8_text.h"
#include "tests/fixtures/reader_agreement.h"
#include "tests/fixtures/whole_file_parse.h"

#if defined(_WIN32)
#include <windows.h>
#include <winioctl.h>
#else
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace kivtest {
namespace {

namespace fs = std::filesystem;

// A folder of its own for a test, emptied first and removed afterwards.
class ScratchFolder {
 public:
  explicit ScratchFolder(const std::string& name)
      : path_(fs::temp_directory_path() / kivhost::pathOf(name)) {
    fs::remove_all(path_);
    fs::create_directories(path_);
  }
  ~ScratchFolder() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  // Writes contents to the file name (UTF-8) in the folder; answers its path.
  std::string write(const std::string& name, const std::string& contents) const {
    const fs::path file = path_ / kivhost::pathOf(name);
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << contents;
    return kivhost::utf8Of(file);
  }
  std::string path() const { return kivhost::utf8Of(path_); }
  const fs::path& fsPath() const { return path_; }

 private:
  fs::path path_;
};

struct CheckRun {
  int status;
  std::string out;
  std::string err;
};

CheckRun check(const std::vector<std::string>& args) {
  std::ostringstream out, err;
  const int status = kivhost::checkCommand(args, out, err);
  return {status, out.str(), err.str()};
}

TEST(Utf8Rule, KeepsUtf8AndShowsEveryOtherByteAsHex) {
  const struct {
    const char* bytes;
    const char* shown;
  } cases[] = {
      {"Red Car", "Red Car"},
      {"\xC3\xA9t\xC3\xA9 \xE6\x97\xA5", "\xC3\xA9t\xC3\xA9 \xE6\x97\xA5"},  // UTF-8 stays
      {"\xE9t\xE9", "\\xE9t\\xE9"},                                          // Latin-1
      {"cut\xC3", "cut\\xC3"},  // a sequence cut at its end
      {"\xFF\xFE"
       "a\0b",
       "\\xFF\\xFEa"},                               // a UTF-16 mark (the NUL ends the C text)
      {"\xC0\xAF", "\\xC0\\xAF"},                    // overlong '/'
      {"\xED\xA0\x80", "\\xED\\xA0\\x80"},           // a surrogate
      {"\xF4\x90\x80\x80", "\\xF4\\x90\\x80\\x80"},  // past U+10FFFF
      {"\x80x", "\\x80x"},                           // a stray continuation byte
  };
  for (const auto& c : cases) {
    EXPECT_EQ(kivhost::utf8Text(c.bytes), c.shown) << c.bytes;
    EXPECT_TRUE(kivhost::isUtf8(kivhost::utf8Text(c.bytes)));
  }
}

TEST(Utf8Rule, JsonTextNeverThrowsAndReadsBack) {
  nlohmann::json document = {{"name", "\xE9t\xE9"}, {"list", {"ok", "\xFF\xFE", 3}}};
  document["key \xC3"] = {{"inner \x80", "\xC3\xA9"}};
  EXPECT_THROW((void)document.dump(), nlohmann::json::type_error);  // what the rule prevents
  std::string text;
  ASSERT_NO_THROW(text = kivhost::jsonText(document, 2));
  const nlohmann::json back = nlohmann::json::parse(text);
  EXPECT_EQ(back["name"], "\\xE9t\\xE9");
  EXPECT_EQ(back["list"][1], "\\xFF\\xFE");
  EXPECT_EQ(back["key \\xC3"]["inner \\x80"], "\xC3\xA9");
}

// check --json on texts that are not UTF-8, in names, values, messages and
// the file's name: one JSON document, the bytes shown by the rule.
TEST(Utf8Rule, CheckJsonOfFilesThatAreNotUtf8) {
  ScratchFolder folder("kivcam-utf8-json");
  const std::string cutInside = std::string(46, 'n') + "\xC3\xA9" + "tail";  // cut at byte 47
  std::string utf16("\xFF\xFEn\0u\0m\0_\0:\0 \0001\0", 16);
  const struct {
    const char* file;
    std::string contents;
    const char* shown;  // a part of the JSON text
  } cases[] = {
    {"latin1.txt", "num_: 1\nposi: \"\xE9t\xE9\" 1 2 x\xE9\n", "x\\\\xE9"},
    // The message cuts the name where a character ends, and says so.
    {"cut.txt", "num_: 1\nposi: \"" + cutInside + "\" 1 2 3\n",
     "nnnn' and 1 byte of the character after it"},
    {"utf16.txt", utf16, "the file is UTF-16"},  // one finding, not one a byte
#if !defined(_WIN32)
    {"name-\xE9.txt", "num_: 1\nposi: a 1 2 3\n", "name-\\\\xE9.txt"},  // a Linux file name
#endif
  };
  for (const auto& c : cases) {
    const std::string path = folder.write(c.file, c.contents);
    const CheckRun run = check({"--json", path});
    EXPECT_NE(run.status, 2) << c.file << ": " << run.err;
    nlohmann::json document;
    ASSERT_NO_THROW(document = nlohmann::json::parse(run.out)) << c.file << ": " << run.out;
    EXPECT_TRUE(document.contains("summary")) << c.file;
    EXPECT_NE(run.out.find(c.shown), std::string::npos) << c.file << ": " << run.out;
  }
}

// Only regular files are read; anything else is named, at once.
TEST(SpecialFiles, AreRefusedWithoutBlocking) {
  ScratchFolder folder("kivcam-special-files");
  struct Case {
    std::string path;
    const char* problem;
    const char* checkSays = nullptr;  // when check says more than the reader
  };
  std::vector<Case> cases = {
    // check takes a folder as a game folder, and looks for its file.
    {folder.path(), "is a folder, not a regular file", "a folder, and no modules/KivCam.txt in it"},
    {folder.path() + "/missing.txt", "no such file"},
#if defined(_WIN32)
    {"NUL", "is a device, not a regular file"},
#else
    {"/dev/zero", "is a device, not a regular file"},
    {"/dev/null", "is a device, not a regular file"},
#endif
  };
#if !defined(_WIN32)
  const std::string fifo = folder.path() + "/fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);  // no writer: opening it must not wait for one
  cases.push_back({fifo, "is a FIFO, not a regular file"});
  const std::string link = folder.path() + "/zero-link.txt";
  fs::create_symlink("/dev/zero", link);
  cases.push_back({link, "is a device, not a regular file"});
#endif
  for (const Case& c : cases) {
    std::string contents = "untouched", problem;
    EXPECT_FALSE(kivhost::readRegularFile(c.path, &contents, &problem)) << c.path;
    EXPECT_EQ(problem, c.problem) << c.path;
    EXPECT_EQ(contents, "untouched");
    const CheckRun run = check({c.path});
    EXPECT_EQ(run.status, 2) << c.path;
    EXPECT_EQ(run.err, "kivcam-host check: " + c.path + ": " +
                           (c.checkSays != nullptr ? c.checkSays : c.problem) + "\n");
  }
  std::string contents, problem;
  ASSERT_TRUE(kivhost::readRegularFile(folder.write("regular.txt", std::string("a\0b", 3)),
                                       &contents, &problem))
      << problem;
  EXPECT_EQ(contents, std::string("a\0b", 3));
}

// A stream of count bytes of "1 " made as it is read, or without end when
// count is negative: input far larger than a test would store.
class GeneratedStream : public std::streambuf {
 public:
  explicit GeneratedStream(std::int64_t count) : left_(count) {
    for (int i = 0; i < 2048; ++i) chunk_ += "1 ";
  }

 protected:
  int_type underflow() override {
    if (left_ == 0) return traits_type::eof();
    std::size_t size = chunk_.size();
    if (left_ > 0 && static_cast<std::uint64_t>(left_) < size)
      size = static_cast<std::size_t>(left_);
    if (left_ > 0) left_ -= static_cast<std::int64_t>(size);
    setg(chunk_.data(), chunk_.data(), chunk_.data() + size);
    return traits_type::to_int_type(chunk_[0]);
  }

 private:
  std::int64_t left_;
  std::string chunk_;
};

// Reads stop at a limit, stated in the message; exactly the limit is read. A
// lower limit stands in for the real one, which a sparse file meets.
TEST(ReadLimits, AFileOrStreamBeyondTheLimitIsRefused) {
  ScratchFolder folder("kivcam-read-limits");
  const std::uint64_t limit = 100000;  // more than one piece of a read
  const std::string atLimit = folder.write("at.txt", std::string(limit, 'x'));
  const std::string overLimit = folder.write("over.txt", std::string(limit + 1, 'x'));
  const std::string tooLarge = "is more than 100000 bytes, the most kivcam-host reads";

  std::string contents = "untouched", problem;
  EXPECT_TRUE(kivhost::readRegularFile(atLimit, &contents, &problem, limit)) << problem;
  EXPECT_EQ(contents.size(), limit);
  contents = "untouched";
  EXPECT_FALSE(kivhost::readRegularFile(overLimit, &contents, &problem, limit));
  EXPECT_EQ(problem, tooLarge);
  EXPECT_EQ(contents, "untouched");

  std::string pieces;
  EXPECT_TRUE(kivhost::readRegularFileInPieces(
      atLimit, [&pieces](std::string_view piece) { pieces.append(piece); }, &problem, limit));
  EXPECT_EQ(pieces, std::string(limit, 'x'));
  EXPECT_FALSE(kivhost::readRegularFileInPieces(
      overLimit, [](std::string_view) {}, &problem, limit));
  EXPECT_EQ(problem, tooLarge);

  for (const std::int64_t count : {static_cast<std::int64_t>(limit), std::int64_t{-1}}) {
    GeneratedStream generated(count);
    std::istream in(&generated);
    contents = "untouched";
    EXPECT_EQ(kivhost::readStream(in, &contents, &problem, limit), count >= 0) << count;
    if (count >= 0) {
      EXPECT_EQ(contents.size(), limit);
    } else {
      EXPECT_EQ(contents, "untouched");
      EXPECT_EQ(problem, tooLarge);
    }
  }

  // check says which file, and goes on to the next; standard input the same.
  std::ostringstream out, err;
  GeneratedStream endless(-1);
  std::istream in(&endless);
  EXPECT_EQ(kivhost::checkCommand({"--quiet", overLimit, "-", atLimit}, in, out, err, limit), 2);
  EXPECT_EQ(err.str(), "kivcam-host check: " + overLimit + ": " + tooLarge +
                           "\nkivcam-host check: standard input " + tooLarge + "\n");
}

// Makes the file at path size bytes long, of zeros that take no room on disk
// where the file system allows.
bool makeSparse(const std::string& path, std::uint64_t size) {
#if defined(_WIN32)
  const HANDLE file = CreateFileW(kivhost::widen(path).c_str(), GENERIC_WRITE, 0, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  DWORD ignored = 0;
  DeviceIoControl(file, FSCTL_SET_SPARSE, nullptr, 0, nullptr, 0, &ignored, nullptr);
  LARGE_INTEGER end;
  end.QuadPart = static_cast<LONGLONG>(size);
  const bool done = SetFilePointerEx(file, end, nullptr, FILE_BEGIN) && SetEndOfFile(file);
  CloseHandle(file);
  return done;
#else
  return truncate(path.c_str(), static_cast<off_t>(size)) == 0;
#endif
}

// At the real limit: a sparse file of 100 GB, and one a byte over the limit,
// are refused before any room is taken for them.
TEST(ReadLimits, ASparseFileBeyondTheLimitIsRefusedAtOnce) {
  ScratchFolder folder("kivcam-read-limits-sparse");
  for (const std::uint64_t size : {kivhost::kMaxReadBytes + 1, std::uint64_t{100} << 30}) {
    const std::string path = folder.write("sparse.txt", "");
    ASSERT_TRUE(makeSparse(path, size)) << size;
    std::string contents = "untouched", problem;
    EXPECT_FALSE(kivhost::readRegularFile(path, &contents, &problem)) << size;
    EXPECT_EQ(problem, "is more than 512 MiB (536870912 bytes), the most kivcam-host reads");
    EXPECT_EQ(contents, "untouched");
    const CheckRun run = check({path});
    EXPECT_EQ(run.status, 2) << size;
  }
}

// Folder and file names outside any ANSI code page: read, checked and
// written as UTF-8 inside, with the wide-character APIs on Windows.
TEST(UnicodePaths, FilesInFoldersOfAnyName) {
  ScratchFolder folder("kivcam-\xC3\xBCn\xC3\xAF \xE6\x97\xA5\xE6\x9C\xAC");
  const std::string path = folder.write("modules/\xE6\x97\xA5.txt", "num_: 1\nposi: a 1 2 3\n");
  EXPECT_TRUE(fs::is_regular_file(kivhost::pathOf(path)));
  std::string contents, problem;
  ASSERT_TRUE(kivhost::readRegularFile(path, &contents, &problem)) << problem;
  EXPECT_EQ(contents, "num_: 1\nposi: a 1 2 3\n");
  ASSERT_TRUE(kivhost::readRegularFileWithin(folder.path(), path, &contents, &problem)) << problem;
  const CheckRun run = check({"--html", folder.path() + "/page \xC3\xA9.html", path});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, path + ": no problems; the camera's table holds 1 entry, 1 named\n");
  EXPECT_TRUE(fs::is_regular_file(folder.fsPath() / kivhost::pathOf("page \xC3\xA9.html")));
}

// The values a streamed entry hands out, one at a time from the text, are
// those a whole-file parse written apart from the host's finds, at the same
// places, with a syntax error wherever that parse notes one. Each case says how
// far the whole-file parse reaches, so that none passes by its reading nothing.
TEST(StreamedReader, ReadsWhatAWholeFileParseFinds) {
  using Reach = kivfixtures::WholeFile::Reach;
  using namespace std::string_literals;
  const struct {
    std::string text;
    Reach reach;
  } cases[] = {
      {"num_: 2\nposi:\n  \"Red Car\" 1 2 3\n  Blue 4 5 6\n"s, Reach::kWhole},
      {"num_: 1 # comment\r\nposi: a ; c\r\n 1\r\n\r\n 2 3"s, Reach::kWhole},
      {"stray 1\nnum_: 1\n\"q\" x abcd: 1 2 3\nposi: \"a \\\" b\" 1 2 3\n"s, Reach::kWhole},
      {"posi: \"\" \"\\\\\" a\\b Car#1 \"#;\"# \"x\";y\n\t\tposi: num_: 2\n"s, Reach::kWhole},
      {"num_: 1;x 2\nposi: \"a\";b c\n  Car;1 x\n"s, Reach::kWhole},
      {"num_: 1\rposi: x 1 2 3\r\n::::: a\n\"num_:\" b\nnum_:: c\n"s, Reach::kWhole},
      {"\x01\xFFz~: \xE9t\xE9\n  abcd:\n"s, Reach::kWhole},
      {"only values\nand more"s, Reach::kWhole},
      // A keyword line written amiss before the first entry is the error there.
      {"\nnum_?: 5\nposi:\n  a 1 2 3\n"s, Reach::kWhole},
      {"num_ : 2\n 7\nposi:\n"s, Reach::kWhole},
      {"abcd:"s, Reach::kWhole},
      {"posi: a\n7"s, Reach::kWhole},
      {""s, Reach::kWhole},
      {"\n\n"s, Reach::kWhole},
      {"num_: 1\nposi:\n\"open\nnum_: 1\n"s, Reach::kSyntaxError},
      {"num_: 1\nposi: \"e\\q\" w\n"s, Reach::kSyntaxError},
      {"num_: 1\nposi: \"q\"x abcd: 1 2 3\n"s, Reach::kSyntaxError},
      {"num_: 1\nposi: Red\"Car 1 2 3\n"s, Reach::kSyntaxError},
      {"num_: 1\nposi: \"a\\\n"s, Reach::kSyntaxError},
      {"\xFF\xFEn\0u\0m\0_\0:\0"s, Reach::kSyntaxError},
      {"num_: 1\nposi: a\v1 2 3\n"s, Reach::kNotStated},
      {"\xEF\xBB\xBFnum_: 1\n"s, Reach::kNotStated},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(kivfixtures::parseWholeFile(c.text).reach, c.reach) << c.text;
    EXPECT_EQ(kivfixtures::readerDisagreement(c.text), "") << c.text;
  }
}

}  // namespace
}  // namespace kivtest
