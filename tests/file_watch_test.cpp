// The watch's comparison of files, driven without the system's notification:
// a save that keeps writing is one change, counted once it stops, and a save
// by rename is seen even when the new file has the old one's size and time.
#include "host/program/file_watch.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "host/text/system_path.h"

namespace kivtest {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

class WatchFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    std::random_device random;
    folder_ = fs::temp_directory_path() / ("kivcam-watch-" + std::to_string(random()));
    fs::create_directories(folder_);
  }
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(folder_, ignored);
  }
  fs::path write(const std::string& name, const std::string& text) const {
    fs::path file = folder_ / name;
    std::ofstream(file, std::ios::binary) << text;
    return file;
  }
  fs::path folder_;
};

// A stop that answers true once the time is up, so that a change never seen
// fails the test instead of hanging it.
auto stopAfter(std::chrono::milliseconds limit) {
  const Clock::time_point end = Clock::now() + limit;
  return [end] { return Clock::now() >= end; };
}

// A file written every 15 ms for 1.2 s: each write comes within the settle
// time of the last, so the watch answers only after the last one (unless the
// writer itself stalled for longer than the settle time, which then counts
// as a pause between two saves).
TEST_F(WatchFolder, AChangeWithinTheSettleTimeRestartsIt) {
  const fs::path file = write("KivCam.txt", "num_: 1\n");
  kivhost::FileWatch watch({kivhost::utf8Of(file)}, kivhost::FileWatch::Means::kComparison);
  std::vector<Clock::time_point> writes;
  std::atomic<bool> done{false};
  std::thread writer([&] {
    std::string text = "num_: 1\n";
    const Clock::time_point end = Clock::now() + std::chrono::milliseconds(1200);
    while (Clock::now() < end) {
      text += "#\n";
      std::ofstream(file, std::ios::binary) << text;
      writes.push_back(Clock::now());
      std::this_thread::sleep_for(std::chrono::milliseconds(15));
    }
    done = true;
  });
  const std::vector<std::string> changed = watch.wait(stopAfter(std::chrono::seconds(20)));
  const Clock::time_point answered = Clock::now();
  const bool writerDone = done;
  writer.join();
  ASSERT_EQ(changed.size(), 1U);
  if (writerDone) return;
  // The watch answered while the file was still being written: only right if
  // the writes had paused for about the settle time before it did.
  Clock::duration longestPause{};
  for (std::size_t i = 1; i < writes.size() && writes[i] < answered; ++i) {
    longestPause = std::max(longestPause, writes[i] - writes[i - 1]);
  }
  EXPECT_GE(longestPause, kivhost::FileWatch::kSettleTime * 3 / 5)
      << "the watch answered while a write came every 15 ms";
}

// A save by rename whose new file has the old one's size and time of last
// change: only the file's identity tells them apart, and the watch sees it.
TEST_F(WatchFolder, ASaveByRenameWithTheSameSizeAndTimeIsSeen) {
  const fs::path file = write("KivCam.txt", "num_: 1\nposi:\n    Car 0 1 2\n");
  const fs::path saved = write("KivCam.txt.new", "num_: 1\nposi:\n    Car 0 1 3\n");
  // A whole second: some systems set a file's time to the second only.
  const auto time = std::chrono::time_point_cast<std::chrono::seconds>(fs::last_write_time(file));
  fs::last_write_time(file, time);
  fs::last_write_time(saved, time);
  const kivhost::FileSignature before = kivhost::fileSignature(kivhost::utf8Of(file));
  kivhost::FileWatch watch({kivhost::utf8Of(file)}, kivhost::FileWatch::Means::kComparison);
  fs::rename(saved, file);
  const kivhost::FileSignature after = kivhost::fileSignature(kivhost::utf8Of(file));
  ASSERT_EQ(after.size, before.size);
  ASSERT_EQ(after.time, before.time);
  EXPECT_NE(after, before);
  const std::vector<std::string> changed = watch.wait(stopAfter(std::chrono::seconds(5)));
  ASSERT_EQ(changed.size(), 1U) << "the save by rename went unseen";
  EXPECT_EQ(changed[0], kivhost::utf8Of(file));
}

}  // namespace
}  // namespace kivtest
