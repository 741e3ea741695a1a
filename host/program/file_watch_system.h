// What file_watch.cpp asks of the system (file_watch_posix.cpp,
// file_watch_win32.cpp): the notification of changes in folders, the signals
// or console events that end a watch, the terminal.
#ifndef KIVCAM_HOST_PROGRAM_FILE_WATCH_SYSTEM_H
#define KIVCAM_HOST_PROGRAM_FILE_WATCH_SYSTEM_H

#include <atomic>
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <memory>
#include <ostream>
#include <set>
#include <string>
#include <system_error>
#include <vector>

namespace kivhost {

// A folder watched for the files in it.
struct WatchedFolder {
  std::string path;                // UTF-8
  std::vector<std::size_t> files;  // indices of the watched files in this folder
};

// The system's notification of changes in folders: inotify natively,
// ReadDirectoryChangesW on Windows.
class FolderNotification {
 public:
  FolderNotification();
  ~FolderNotification();
  FolderNotification(const FolderNotification&) = delete;
  FolderNotification& operator=(const FolderNotification&) = delete;

  // Asks the system to tell of changes in each folder, whose files are
  // named by leaves (each watched file's name in its folder). A folder the
  // system cannot watch is left to the comparison.
  void open(const std::vector<WatchedFolder>& folders, const std::vector<std::string>& leaves);
  // Whether the system tells of changes in any folder.
  bool active() const;
  // Waits up to timeout for the system's notification and adds the watched
  // files it names to *changed; with no folder watched, only waits. A signal
  // ends the wait at once natively. True when there was any notification for
  // the files.
  bool await(std::chrono::milliseconds timeout, std::set<std::size_t>* changed);

  struct System;

 private:
  std::unique_ptr<System> system_;
};

// Set by the signal or console event that ends a watch while a
// WatchInterrupt lives.
extern std::atomic<bool> watchInterruptRequested;

// Clears the terminal that out writes to, and its scroll-back.
void clearTerminal(std::ostream& out);

}  // namespace kivhost

#endif  // KIVCAM_HOST_PROGRAM_FILE_WATCH_SYSTEM_H
