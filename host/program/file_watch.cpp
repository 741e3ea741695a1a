#include "host/program/file_watch.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <iostream>
#include <set>
#include <system_error>

#if defined(_WIN32)
#include <windows.h>
#else
#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "host/program/command_line.h"
#include "host/report/output_file.h"
#include "host/report/terminal_color.h"
#include "host/text/system_path.h"
#include "host/text/text_file.h"
#include "host/text/utf8_text.h"

namespace kivhost {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

bool FileSignature::operator==(const FileSignature& other) const {
  return exists == other.exists && size == other.size && time == other.time &&
         volume == other.volume && index == other.index;
}

FileSignature fileSignature(const std::string& path) {
  FileSignature signature;
#if defined(_WIN32)
  // No access asked: the file's information only, even while an editor holds
  // it open.
  const HANDLE file =
      CreateFileW(pathOf(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                  nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (file == INVALID_HANDLE_VALUE) return signature;
  BY_HANDLE_FILE_INFORMATION info;
  if (GetFileInformationByHandle(file, &info)) {
    signature.exists = true;
    signature.size = (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
    signature.time = static_cast<std::int64_t>(
        (static_cast<std::uint64_t>(info.ftLastWriteTime.dwHighDateTime) << 32) |
        info.ftLastWriteTime.dwLowDateTime);
    signature.volume = info.dwVolumeSerialNumber;
    signature.index = (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
  }
  CloseHandle(file);
#else
  struct stat info {};
  if (stat(path.c_str(), &info) != 0) return signature;
  signature.exists = true;
  signature.size = static_cast<std::uint64_t>(info.st_size);
  signature.time =
      static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
  signature.volume = static_cast<std::uint64_t>(info.st_dev);
  signature.index = static_cast<std::uint64_t>(info.st_ino);
#endif
  return signature;
}

namespace {

// A folder watched for the files in it.
struct WatchedFolder {
  std::string path;  // UTF-8
#if defined(_WIN32)
  HANDLE handle = INVALID_HANDLE_VALUE;
  HANDLE event = nullptr;
  OVERLAPPED overlapped{};
  alignas(DWORD) char buffer[16384];
#else
  int descriptor = -1;
#endif
  std::vector<std::size_t> files;  // indices of the watched files in this folder
};

std::string folderOf(const std::string& file) {
  fs::path parent = pathOf(file).parent_path();
  if (parent.empty()) parent = ".";
  return utf8Of(parent);
}

std::string leafOf(const std::string& file) {
  return utf8Of(pathOf(file).filename());
}

}  // namespace

struct FileWatch::Impl {
  std::vector<std::string> files;
  std::vector<std::string> leaves;
  std::vector<FileSignature> signatures;
  std::vector<std::unique_ptr<WatchedFolder>> folders;
  bool compared = true;
#if !defined(_WIN32)
  int inotify = -1;
#endif

  void open() {
    for (std::size_t i = 0; i < files.size(); ++i) {
      const std::string folder = folderOf(files[i]);
      std::error_code error;
      auto found = std::find_if(folders.begin(), folders.end(), [&](const auto& watched) {
        return fs::equivalent(pathOf(watched->path), pathOf(folder), error);
      });
      if (found == folders.end()) {
        auto watched = std::make_unique<WatchedFolder>();
        watched->path = folder;
        folders.push_back(std::move(watched));
        found = folders.end() - 1;
      }
      (*found)->files.push_back(i);
    }
#if defined(_WIN32)
    for (auto& folder : folders) {
      folder->handle =
          CreateFileW(pathOf(folder->path).c_str(), FILE_LIST_DIRECTORY,
                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                      OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OVERLAPPED, nullptr);
      if (folder->handle == INVALID_HANDLE_VALUE) continue;
      folder->event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
      if (folder->event == nullptr || !ask(*folder)) close(*folder);
    }
#else
    inotify = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (inotify < 0) return;
    for (auto& folder : folders) {
      folder->descriptor =
          inotify_add_watch(inotify, folder->path.c_str(),
                            IN_MODIFY | IN_CLOSE_WRITE | IN_ATTRIB | IN_CREATE | IN_DELETE |
                                IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF);
    }
#endif
  }

#if defined(_WIN32)
  // Asks the folder's next changes; false when the folder does not answer.
  static bool ask(WatchedFolder& folder) {
    ResetEvent(folder.event);
    folder.overlapped = OVERLAPPED{};
    folder.overlapped.hEvent = folder.event;
    return ReadDirectoryChangesW(folder.handle, folder.buffer, sizeof folder.buffer, FALSE,
                                 FILE_NOTIFY_CHANGE_FILE_NAME | FILE_NOTIFY_CHANGE_SIZE |
                                     FILE_NOTIFY_CHANGE_LAST_WRITE | FILE_NOTIFY_CHANGE_CREATION,
                                 nullptr, &folder.overlapped, nullptr) != 0;
  }

  static void close(WatchedFolder& folder) {
    if (folder.handle != INVALID_HANDLE_VALUE) {
      CancelIo(folder.handle);
      CloseHandle(folder.handle);
      folder.handle = INVALID_HANDLE_VALUE;
    }
    if (folder.event != nullptr) CloseHandle(folder.event);
    folder.event = nullptr;
  }
#endif

  bool notified() const {
    for (const auto& folder : folders) {
#if defined(_WIN32)
      if (folder->handle != INVALID_HANDLE_VALUE) return true;
#else
      if (folder->descriptor >= 0) return true;
#endif
    }
    return false;
  }

  // Waits up to timeout for the system's notification and adds the watched
  // files it names to *changed. True when there was any notification for
  // them.
  bool awaitNotification(std::chrono::milliseconds timeout, std::set<std::size_t>* changed) {
    bool any = false;
#if defined(_WIN32)
    std::vector<HANDLE> events;
    std::vector<WatchedFolder*> asked;
    for (auto& folder : folders) {
      if (folder->handle == INVALID_HANDLE_VALUE) continue;
      events.push_back(folder->event);
      asked.push_back(folder.get());
    }
    if (events.empty()) {
      Sleep(static_cast<DWORD>(timeout.count()));
      return false;
    }
    const DWORD waited = WaitForMultipleObjects(static_cast<DWORD>(events.size()), events.data(),
                                                FALSE, static_cast<DWORD>(timeout.count()));
    if (waited >= WAIT_OBJECT_0 + events.size()) return false;
    for (WatchedFolder* folder : asked) {
      if (WaitForSingleObject(folder->event, 0) != WAIT_OBJECT_0) continue;
      DWORD size = 0;
      if (!GetOverlappedResult(folder->handle, &folder->overlapped, &size, FALSE)) {
        close(*folder);
        continue;
      }
      if (size == 0) {
        // More changed than the buffer held: any of the files may have.
        for (const std::size_t i : folder->files) changed->insert(i);
        any = true;
      }
      for (DWORD at = 0; size > 0 && at + sizeof(FILE_NOTIFY_INFORMATION) <= size;) {
        const auto* record = reinterpret_cast<const FILE_NOTIFY_INFORMATION*>(folder->buffer + at);
        const std::wstring name(record->FileName, record->FileNameLength / sizeof(WCHAR));
        for (const std::size_t i : folder->files) {
          if (_wcsicmp(name.c_str(), pathOf(leaves[i]).c_str()) == 0) {
            changed->insert(i);
            any = true;
          }
        }
        if (record->NextEntryOffset == 0) break;
        at += record->NextEntryOffset;
      }
      if (!ask(*folder)) close(*folder);
    }
#else
    pollfd wanted{inotify, POLLIN, 0};
    // A signal ends the wait at once (EINTR): the caller looks at stop().
    if (poll(&wanted, inotify >= 0 ? 1 : 0, static_cast<int>(timeout.count())) <= 0) return false;
    alignas(inotify_event) char buffer[8192];
    for (;;) {
      const ssize_t size = read(inotify, buffer, sizeof buffer);
      if (size <= 0) break;
      for (ssize_t at = 0; at < size;) {
        const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
        at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        for (auto& folder : folders) {
          if (folder->descriptor != event->wd) continue;
          // The folder itself went: only the comparison sees its files now.
          if ((event->mask & (IN_IGNORED | IN_DELETE_SELF | IN_MOVE_SELF)) != 0) {
            for (const std::size_t i : folder->files) changed->insert(i);
            any = true;
            if ((event->mask & IN_IGNORED) != 0) folder->descriptor = -1;
            continue;
          }
          if ((event->mask & IN_Q_OVERFLOW) != 0 || event->len == 0) continue;
          for (const std::size_t i : folder->files) {
            if (leaves[i] == event->name) {
              changed->insert(i);
              any = true;
            }
          }
        }
        if ((event->mask & IN_Q_OVERFLOW) != 0) {
          for (std::size_t i = 0; i < files.size(); ++i) changed->insert(i);
          any = true;
        }
      }
    }
#endif
    return any;
  }

  // Compares the files with their signatures, adds those that differ to
  // *changed and keeps the new signatures. True when any differed.
  bool compare(std::set<std::size_t>* changed) {
    bool any = false;
    if (!compared) return false;
    for (std::size_t i = 0; i < files.size(); ++i) {
      const FileSignature now = fileSignature(files[i]);
      if (now != signatures[i]) {
        signatures[i] = now;
        changed->insert(i);
        any = true;
      }
    }
    return any;
  }

  ~Impl() {
#if defined(_WIN32)
    for (auto& folder : folders) close(*folder);
#else
    if (inotify >= 0) ::close(inotify);
#endif
  }
};

FileWatch::FileWatch(std::vector<std::string> files, Means means)
    : impl_(std::make_unique<Impl>()) {
  impl_->compared = means != Means::kNotification;
  impl_->files = std::move(files);
  for (const std::string& file : impl_->files) {
    impl_->leaves.push_back(leafOf(file));
    impl_->signatures.push_back(fileSignature(file));
  }
  if (means != Means::kComparison) impl_->open();
}

FileWatch::~FileWatch() = default;

bool FileWatch::notified() const {
  return impl_->notified();
}

std::vector<std::string> FileWatch::wait(const std::function<bool()>& stop) {
  std::set<std::size_t> changed;
  // Until something changes.
  while (changed.empty()) {
    if (stop()) return {};
    impl_->awaitNotification(kPollInterval, &changed);
    impl_->compare(&changed);
  }
  // Until nothing has changed for the settle time: an editor's save may take
  // several writes, or a delete and a create.
  constexpr std::chrono::milliseconds kStep{20};
  Clock::time_point quietSince = Clock::now();
  while (Clock::now() - quietSince < kSettleTime) {
    if (stop()) return {};
    bool any = impl_->awaitNotification(kStep, &changed);
    any = impl_->compare(&changed) || any;
    if (any) quietSince = Clock::now();
  }
  std::vector<std::string> names;
  names.reserve(changed.size());
  for (const std::size_t i : changed) names.push_back(impl_->files[i]);
  return names;
}

// --- The end of a watch --------------------------------------------------

namespace {

std::atomic<bool> interruptRequested{false};

#if defined(_WIN32)
HANDLE watchEnded = nullptr;  // set when the watch has written its last page

BOOL WINAPI onConsoleEvent(DWORD event) {
  interruptRequested = true;
  // Once the handler returns, the close, logoff and shutdown events end the
  // process: the watch has a few seconds to write its last page.
  if (event == CTRL_CLOSE_EVENT || event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT) {
    if (watchEnded != nullptr) WaitForSingleObject(watchEnded, 4000);
  }
  return TRUE;
}
#else
struct sigaction previous[3];
const int kSignals[3] = {SIGINT, SIGTERM, SIGHUP};

extern "C" void onSignal(int) {
  interruptRequested = true;
}
#endif

}  // namespace

WatchInterrupt::WatchInterrupt() {
  interruptRequested = false;
#if defined(_WIN32)
  watchEnded = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  SetConsoleCtrlHandler(onConsoleEvent, TRUE);
#else
  struct sigaction action {};
  action.sa_handler = onSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // no SA_RESTART: a wait ends when a signal comes
  for (int i = 0; i < 3; ++i) sigaction(kSignals[i], &action, &previous[i]);
#endif
}

WatchInterrupt::~WatchInterrupt() {
#if defined(_WIN32)
  if (watchEnded != nullptr) SetEvent(watchEnded);
    // The handler stays: a close event may still be waiting in it for the
    // event, which is therefore never closed either.
#else
  for (int i = 0; i < 3; ++i) sigaction(kSignals[i], &previous[i], nullptr);
#endif
}

bool WatchInterrupt::requested() {
  return interruptRequested;
}

// --- The loop ------------------------------------------------------------

namespace {

const char kRefresh[] = "<meta http-equiv=\"refresh\" content=\"1\"/>\n";

void clearScreen(std::ostream& out) {
#if defined(_WIN32)
  // Through the console itself: not every console takes escapes.
  out.flush();
  const HANDLE console = GetStdHandle(STD_OUTPUT_HANDLE);
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (!GetConsoleScreenBufferInfo(console, &info)) return;
  const DWORD cells = static_cast<DWORD>(info.dwSize.X) * static_cast<DWORD>(info.dwSize.Y);
  DWORD written = 0;
  const COORD home = {0, 0};
  FillConsoleOutputCharacterW(console, L' ', cells, home, &written);
  FillConsoleOutputAttribute(console, info.wAttributes, cells, home, &written);
  SetConsoleCursorPosition(console, home);
#else
  // Home, clear the screen and its scroll-back.
  out << "\x1b[H\x1b[2J\x1b[3J";
#endif
}

std::string clockTime() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
#if defined(_WIN32)
  localtime_s(&local, &now);
#else
  localtime_r(&now, &local);
#endif
  char text[16];
  std::strftime(text, sizeof text, "%H:%M:%S", &local);
  return text;
}

std::string joined(const std::vector<std::string>& names) {
  std::string text;
  // A name that holds a line break or an escape cannot break the status line.
  for (const std::string& name : names) text += (text.empty() ? "" : ", ") + lineSafeText(name);
  return text;
}

// The page a last time, without its refresh; "" or the problem.
std::string writeLastPage(const std::string& page) {
  std::string text, problem;
  if (!readRegularFile(page, &text, &problem)) return "";  // no page was written
  const std::size_t at = text.find(kRefresh);
  if (at == std::string::npos) return "";
  text.erase(at, sizeof kRefresh - 1);
  return writeWatchedPage(page, text, false, &problem) ? "" : problem;
}

}  // namespace

std::string withRefresh(std::string page) {
  const std::size_t head = page.find("<head>\n");
  page.insert(head == std::string::npos ? 0 : head + 7, kRefresh);
  return page;
}

bool writeWatchedPage(const std::string& path, const std::string& page, bool refresh,
                      std::string* error) {
  // Beside the page, so that the rename stays on its volume.
  const fs::path target = pathOf(path);
  fs::path beside = target;
  beside += ".kivcam-new";
  const std::string text = refresh ? withRefresh(page) : page;
  if (!writeOutputFile(utf8Of(beside), text, "the page", error)) return false;
#if defined(_WIN32)
  const bool renamed = MoveFileExW(beside.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING) != 0;
  const std::error_code renameError(renamed ? 0 : static_cast<int>(GetLastError()),
                                    std::system_category());
#else
  std::error_code renameError;
  fs::rename(beside, target, renameError);
#endif
  if (renameError) {
    std::error_code ignored;
    fs::remove(beside, ignored);
    *error = "cannot write the page to " + path + ": " + renameError.message();
    return false;
  }
  return true;
}

int watchCommand(const WatchedCommand& command, std::ostream& out, std::ostream& err) {
  const WatchInterrupt interrupt;
  // KIVCAM_WATCH=poll leaves the system's notification out, as where it is
  // missing; KIVCAM_WATCH=notify the comparison: the tests drive each alone.
  const char* mode = std::getenv("KIVCAM_WATCH");
  const std::string means = mode != nullptr ? mode : "";
  FileWatch watch(command.files, means == "poll"     ? FileWatch::Means::kComparison
                                 : means == "notify" ? FileWatch::Means::kNotification
                                                     : FileWatch::Means::kBoth);
  const bool terminal = isTerminal(out);
  const std::string prefix = "kivcam-host " + command.name + " --watch: ";
  std::vector<std::string> changed;
  for (bool first = true;; first = false) {
    std::string status = clockTime() + " ";
    status += first ? "watching " + joined(command.files) : joined(changed) + " changed";
    status += terminal ? " (Ctrl-C ends the watch)" : "";
    if (terminal) {
      clearScreen(out);
      out << "[" << status << "]\n";
    } else if (!first) {
      out << "== " << status << " ==\n";
    }
    out.flush();
    command.run(out, err);
    out.flush();
    err.flush();
    if (!out) break;  // the reader went: main says so
    changed = watch.wait(&WatchInterrupt::requested);
    if (changed.empty()) break;
  }
  if (!command.page.empty()) {
    const std::string problem = writeLastPage(command.page);
    if (!problem.empty()) err << prefix << lineSafeText(problem) << "\n";
  }
  return out ? kExitOk : kExitUsage;
}

}  // namespace kivhost
