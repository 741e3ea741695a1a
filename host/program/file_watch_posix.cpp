// Watching files natively: stat, inotify on each folder, the signals that
// end a watch, the terminal cleared by its escapes.
#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <system_error>
#include <vector>

#include "host/program/file_watch.h"
#include "host/program/file_watch_system.h"

namespace kivhost {

// When stat fails, for whatever reason, the signature keeps its defaults with exists false, so a
// file that disappears or comes back compares as changed.
FileSignature fileSignature(const std::string& path) {
  FileSignature signature;
  struct stat info {};
  if (stat(path.c_str(), &info) != 0) return signature;
  signature.exists = true;
  signature.size = static_cast<std::uint64_t>(info.st_size);
  // Whole nanoseconds, so two saves within one second can still differ: 5 s and 20 ns give
  // 5000000020.
  signature.time =
      static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
  signature.volume = static_cast<std::uint64_t>(info.st_dev);
  signature.index = static_cast<std::uint64_t>(info.st_ino);
  return signature;
}

// --- The system's notification -------------------------------------------

struct FolderNotification::System {
  struct Folder {
    int descriptor = -1;
    std::vector<std::size_t> files;  // indices of the watched files in this folder
  };
  int inotify = -1;
  std::vector<Folder> folders;
  std::vector<std::string> leaves;
};

FolderNotification::FolderNotification() : system_(std::make_unique<System>()) {}

FolderNotification::~FolderNotification() {
  if (system_->inotify >= 0) ::close(system_->inotify);
}

void FolderNotification::open(const std::vector<WatchedFolder>& folders,
                              const std::vector<std::string>& leaves) {
  system_->leaves = leaves;
  // Filled before inotify is opened and in the order of folders, so that index i below means the
  // same folder in both lists, and each descriptor stays -1 if inotify cannot be had.
  for (const WatchedFolder& watched : folders) system_->folders.push_back({-1, watched.files});
  system_->inotify = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (system_->inotify < 0) return;
  for (std::size_t i = 0; i < folders.size(); ++i) {
    // A folder that cannot be watched gets -1 here, which active() takes as not watched.
    system_->folders[i].descriptor =
        inotify_add_watch(system_->inotify, folders[i].path.c_str(),
                          IN_MODIFY | IN_CLOSE_WRITE | IN_ATTRIB | IN_CREATE | IN_DELETE |
                              IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF);
  }
}

bool FolderNotification::active() const {
  for (const auto& folder : system_->folders) {
    if (folder.descriptor >= 0) return true;
  }
  return false;
}

// Waits in poll, then empties the queue and maps each event to file indices through its watch
// descriptor and leaf name. An event for some other file in a folder also ends the wait early, but
// the answer is then false.
bool FolderNotification::await(std::chrono::milliseconds timeout, std::set<std::size_t>* changed) {
  bool any = false;
  const int inotify = system_->inotify;
  pollfd wanted{inotify, POLLIN, 0};
  // A signal ends the wait at once (EINTR): the caller looks at stop().
  if (poll(&wanted, inotify >= 0 ? 1 : 0, static_cast<int>(timeout.count())) <= 0) return false;
  alignas(inotify_event) char buffer[8192];
  // The descriptor is non-blocking, so read fails once the queue is empty, and that ends the loop.
  for (;;) {
    const ssize_t size = read(inotify, buffer, sizeof buffer);
    if (size <= 0) break;
    for (ssize_t at = 0; at < size;) {
      const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
      // Events vary in length: len counts the name with its padding, so a 16-byte header with len
      // 16 moves on by 32. This comes before the matching, which reads only through event.
      at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      for (auto& folder : system_->folders) {
        if (folder.descriptor != event->wd) continue;
        // The folder itself went: only the comparison sees its files now.
        if ((event->mask & (IN_IGNORED | IN_DELETE_SELF | IN_MOVE_SELF)) != 0) {
          for (const std::size_t i : folder.files) changed->insert(i);
          any = true;
          // The kernel has dropped this watch and sends nothing more for it. A folder that was
          // only moved keeps its descriptor.
          if ((event->mask & IN_IGNORED) != 0) folder.descriptor = -1;
          continue;
        }
        // An event without a name concerns the folder itself. An overflow has descriptor -1, which
        // also matches unwatched folders, so it is handled once after this loop.
        if ((event->mask & IN_Q_OVERFLOW) != 0 || event->len == 0) continue;
        for (const std::size_t i : folder.files) {
          if (system_->leaves[i] == event->name) {
            changed->insert(i);
            any = true;
          }
        }
      }
      // Events were lost and nothing tells which, so every file counts as changed.
      if ((event->mask & IN_Q_OVERFLOW) != 0) {
        for (std::size_t i = 0; i < system_->leaves.size(); ++i) changed->insert(i);
        any = true;
      }
    }
  }
  return any;
}

// --- The end of a watch --------------------------------------------------

namespace {

struct sigaction previous[3];
const int kSignals[3] = {SIGINT, SIGTERM, SIGHUP};

// Only sets the flag, since very little may be done inside a signal handler.
extern "C" void onSignal(int) {
  watchInterruptRequested = true;
}

}  // namespace

WatchInterrupt::WatchInterrupt() {
  // Cleared before the handlers are installed: a request left from an earlier watch goes, and a
  // signal arriving from then on is kept.
  watchInterruptRequested = false;
  struct sigaction action {};
  action.sa_handler = onSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // no SA_RESTART: a wait ends when a signal comes
  for (int i = 0; i < 3; ++i) sigaction(kSignals[i], &action, &previous[i]);
}

WatchInterrupt::~WatchInterrupt() {
  for (int i = 0; i < 3; ++i) sigaction(kSignals[i], &previous[i], nullptr);
}

// --- The terminal and the page -------------------------------------------

void clearTerminal(std::ostream& out) {
  // Home, clear the screen and its scroll-back.
  out << "\x1b[H\x1b[2J\x1b[3J";
}

}  // namespace kivhost
