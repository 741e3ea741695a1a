// --watch: run a command again each time one of the files it read is saved.
//
// FileWatch waits for a change to a set of files. It watches each file's
// folder as well as the file, so that every way an editor saves is seen: in
// place, a new file renamed over the old one, or the old one deleted and a new
// one made. It is woken by the system's notification (inotify; on Windows
// ReadDirectoryChangesW) and, in any case, compares every file's size, time
// and identity every 250 ms, so that a change the notification misses (Wine's
// is partial, network folders have none) is still seen. A change counts once
// the files have stopped changing for the settle time, so a save that is
// being written is not read half-way.
#ifndef KIVCAM_HOST_PROGRAM_FILE_WATCH_H
#define KIVCAM_HOST_PROGRAM_FILE_WATCH_H

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace kivhost {

// What the files' comparison looks at: whether the file is there, its size,
// its time of last change and its identity on its volume.
struct FileSignature {
  bool exists = false;
  std::uint64_t size = 0;
  std::int64_t time = 0;  // in the system's own units
  std::uint64_t volume = 0;
  std::uint64_t index = 0;

  bool operator==(const FileSignature& other) const;
  bool operator!=(const FileSignature& other) const { return !(*this == other); }
};

// The signature of the file at path (UTF-8), following links.
FileSignature fileSignature(const std::string& path);

class FileWatch {
 public:
  static constexpr std::chrono::milliseconds kPollInterval{250};
  static constexpr std::chrono::milliseconds kSettleTime{100};

  // What wakes the watch: the system's notification, the comparison every
  // poll interval, or both (as a watch normally runs).
  enum class Means { kBoth, kNotification, kComparison };

  // files: the paths to watch (UTF-8).
  explicit FileWatch(std::vector<std::string> files, Means means = Means::kBoth);
  ~FileWatch();
  FileWatch(const FileWatch&) = delete;
  FileWatch& operator=(const FileWatch&) = delete;

  // Whether the system's notification is used (false: the files are polled).
  bool notified() const;

  // Waits until one of the files changed and then stayed unchanged for the
  // settle time, or until stop() answers true (checked at least every poll
  // interval and whenever a signal arrives). Answers the files that changed,
  // in the order given; none when stopped.
  std::vector<std::string> wait(const std::function<bool()>& stop);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// The end of a watch that the user asks for: Ctrl-C, SIGTERM or SIGHUP, and on
// Windows the console's Ctrl-C, Ctrl-Break and close events. While one of
// these lives, those no longer end the program at once: requested() turns
// true, and the watch ends in its own time, with exit status 0.
class WatchInterrupt {
 public:
  WatchInterrupt();
  ~WatchInterrupt();
  WatchInterrupt(const WatchInterrupt&) = delete;
  WatchInterrupt& operator=(const WatchInterrupt&) = delete;

  static bool requested();
};

// What one run of a watched command tells the loop.
struct WatchRun {
  bool counted = false;  // the counts below are the run's
  std::int64_t errors = 0;
  std::int64_t warnings = 0;
  // The run ended before it could draw its page (a session with errors, a
  // file it cannot read): the page still shows an earlier run, and says so
  // at its top, with these problems, each a line.
  bool pageNotDrawn = false;
  std::vector<std::string> problems;
};

// What a watched command gives the loop.
struct WatchedCommand {
  std::string name;                // "check", for messages
  std::vector<std::string> files;  // what it reads
  std::string page;                // --html PAGE, or ""
  // One run: writes its report to out and err, and its page, if any, with the
  // refresh that an open browser tab follows (refresh true) or without it;
  // tells *run its counts and whether the page was drawn.
  std::function<int(std::ostream& out, std::ostream& err, WatchRun* run)> run;
};

// Runs command once, then again after every change to its files, until the
// user ends the watch. On a terminal the screen is cleared before each report
// and a status line says when it ran and what changed; otherwise each report
// follows the last after one such line. After each report a closing status
// line gives its error and warning counts (or that the run failed). A run
// that could not draw its page leaves the earlier page with a notice at its
// top that it is from an earlier run, with the run's problems. When the watch ends the page is
// written a last time, without its refresh. Answers 0 when ended by the user,
// or 2 when the report can no longer be written.
int watchCommand(const WatchedCommand& command, std::ostream& out, std::ostream& err);

// The page at path marked as showing an earlier run: a notice at the top of
// its body that the run at time (HH:MM:SS) failed, with its problems; an
// earlier notice is replaced. With no page there yet, a page of the notice
// alone. Written with the refresh; false with *problem set when it cannot be.
bool markPageStale(const std::string& path, const std::string& time,
                   const std::vector<std::string>& problems, std::string* problem);

// The page's text for a watch: the refresh that makes an open browser tab load
// it again every second, at the top of its head.
std::string withRefresh(std::string page);

// Writes the page at path (with the refresh when refresh is true) as every
// output file is written: beside it and renamed over it, so that a browser
// never reads half a page. False, with *problem set ("cannot write the page
// to PATH: reason"), when it cannot.
bool writeWatchedPage(const std::string& path, const std::string& page, bool refresh,
                      std::string* problem);

}  // namespace kivhost

#endif  // KIVCAM_HOST_PROGRAM_FILE_WATCH_H
