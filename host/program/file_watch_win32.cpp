// Watching files on Win32: the file's information from its handle,
// ReadDirectoryChangesW on each folder, the console's control events, the
// console itself cleared.
#include <windows.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <system_error>
#include <vector>

#include "host/program/file_watch.h"
#include "host/program/file_watch_system.h"
#include "host/text/system_path.h"

namespace kivhost {

FileSignature fileSignature(const std::string& path) {
  FileSignature signature;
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
  return signature;
}

// --- The system's notification -------------------------------------------

struct FolderNotification::System {
  struct Folder {
    HANDLE handle = INVALID_HANDLE_VALUE;
    HANDLE event = nullptr;
    OVERLAPPED overlapped{};
    alignas(DWORD) char buffer[16384];
    std::vector<std::size_t> files;  // indices of the watched files in this folder
  };
  // Each where the system writes its changes: never moved.
  std::vector<std::unique_ptr<Folder>> folders;
  std::vector<std::string> leaves;
};

namespace {

using Folder = FolderNotification::System::Folder;

// Asks the folder's next changes; false when the folder does not answer.
bool ask(Folder& folder) {
  ResetEvent(folder.event);
  folder.overlapped = OVERLAPPED{};
  folder.overlapped.hEvent = folder.event;
  return ReadDirectoryChangesW(folder.handle, folder.buffer, sizeof folder.buffer, FALSE,
                               FILE_NOTIFY_CHANGE_FILE_NAME | FILE_NOTIFY_CHANGE_SIZE |
                                   FILE_NOTIFY_CHANGE_LAST_WRITE | FILE_NOTIFY_CHANGE_CREATION,
                               nullptr, &folder.overlapped, nullptr) != 0;
}

void close(Folder& folder) {
  if (folder.handle != INVALID_HANDLE_VALUE) {
    CancelIo(folder.handle);
    CloseHandle(folder.handle);
    folder.handle = INVALID_HANDLE_VALUE;
  }
  if (folder.event != nullptr) CloseHandle(folder.event);
  folder.event = nullptr;
}

}  // namespace

FolderNotification::FolderNotification() : system_(std::make_unique<System>()) {}

FolderNotification::~FolderNotification() {
  for (auto& folder : system_->folders) close(*folder);
}

void FolderNotification::open(const std::vector<WatchedFolder>& folders,
                              const std::vector<std::string>& leaves) {
  system_->leaves = leaves;
  for (const WatchedFolder& watched : folders) {
    system_->folders.push_back(std::make_unique<Folder>());
    Folder& folder = *system_->folders.back();
    folder.files = watched.files;
    folder.handle =
        CreateFileW(pathOf(watched.path).c_str(), FILE_LIST_DIRECTORY,
                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                    FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OVERLAPPED, nullptr);
    if (folder.handle == INVALID_HANDLE_VALUE) continue;
    folder.event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (folder.event == nullptr || !ask(folder)) close(folder);
  }
}

bool FolderNotification::active() const {
  for (const auto& folder : system_->folders) {
    if (folder->handle != INVALID_HANDLE_VALUE) return true;
  }
  return false;
}

bool FolderNotification::await(std::chrono::milliseconds timeout, std::set<std::size_t>* changed) {
  bool any = false;
  std::vector<HANDLE> events;
  std::vector<System::Folder*> asked;
  for (auto& folder : system_->folders) {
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
  for (System::Folder* folder : asked) {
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
        if (_wcsicmp(name.c_str(), pathOf(system_->leaves[i]).c_str()) == 0) {
          changed->insert(i);
          any = true;
        }
      }
      if (record->NextEntryOffset == 0) break;
      at += record->NextEntryOffset;
    }
    if (!ask(*folder)) close(*folder);
  }
  return any;
}

// --- The end of a watch --------------------------------------------------

namespace {

HANDLE watchEnded = nullptr;  // set when the watch has written its last page

BOOL WINAPI onConsoleEvent(DWORD event) {
  watchInterruptRequested = true;
  // Once the handler returns, the close, logoff and shutdown events end the
  // process: the watch has a few seconds to write its last page.
  if (event == CTRL_CLOSE_EVENT || event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT) {
    if (watchEnded != nullptr) WaitForSingleObject(watchEnded, 4000);
  }
  return TRUE;
}

}  // namespace

WatchInterrupt::WatchInterrupt() {
  watchInterruptRequested = false;
  watchEnded = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  SetConsoleCtrlHandler(onConsoleEvent, TRUE);
}

WatchInterrupt::~WatchInterrupt() {
  if (watchEnded != nullptr) SetEvent(watchEnded);
  // The handler stays: a close event may still be waiting in it for the
  // event, which is therefore never closed either.
}

// --- The terminal and the page -------------------------------------------

void clearTerminal(std::ostream& out) {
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
}

}  // namespace kivhost
