// Output files on Windows: CreateFileW with CREATE_NEW, WriteFile,
// FlushFileBuffers, MoveFileExW; the reasons as the system words them.
#include <windows.h>

#include "host/report/output_file_system.h"
#include "host/text/system_path.h"

namespace kivhost {
namespace {

// Undoes the cast that open makes when it stores the handle, so the value kept in handle_ comes
// back as the same HANDLE for the Windows calls below.
HANDLE handleOf(std::intptr_t handle) {
  return reinterpret_cast<HANDLE>(handle);
}

}  // namespace

SystemError diskFullError() {
  return ERROR_DISK_FULL;
}

// CREATE_NEW fails with ERROR_FILE_EXISTS when the path is taken; Windows has a second code for
// the same condition, so both count.
bool alreadyExists(SystemError error) {
  return error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS;
}

std::string reasonOf(SystemError error) {
  return systemErrorText(error);
}

Target targetOf(const std::filesystem::path& path) {
  // Access 0 opens the path only to query it, with no right to its data asked for, and
  // OPEN_EXISTING keeps the probe from creating a file.
  const HANDLE handle = CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  // A path that cannot be opened, such as one that does not exist yet, counts as a file.
  if (handle == INVALID_HANDLE_VALUE) return Target::kFile;
  const DWORD type = GetFileType(handle);
  CloseHandle(handle);
  return type == FILE_TYPE_DISK ? Target::kFile : Target::kOther;
}

bool namesDevice(const std::filesystem::path& path) {
  (void)path;  // NUL, CON and the like are told by their file type
  return false;
}

bool writable(const std::filesystem::path& path, SystemError* error) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  // A path without readable attributes, a missing file among them, is no obstacle here; only the
  // read-only flag gives false, and *error is set only then.
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_READONLY) == 0) {
    return true;
  }
  *error = ERROR_ACCESS_DENIED;
  return false;
}

bool renameOver(const std::filesystem::path& from, const std::filesystem::path& to,
                SystemError* error) {
  // Without MOVEFILE_COPY_ALLOWED a move to another volume fails instead of turning into a copy;
  // write-through holds the return until the move has reached the disk.
  if (MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    return true;
  }
  *error = GetLastError();
  return false;
}

bool SystemFile::open(const std::filesystem::path& path, bool fresh, SystemError* error) {
  // OPEN_ALWAYS does not truncate: an existing file keeps its content, and writing starts over it
  // at byte 0.
  const HANDLE handle =
      CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                  fresh ? CREATE_NEW : OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  handle_ = reinterpret_cast<std::intptr_t>(handle);
  // The error is read only on failure, because OPEN_ALWAYS sets ERROR_ALREADY_EXISTS even when it
  // succeeds. This needs isOpen() to be false for INVALID_HANDLE_VALUE.
  if (!isOpen()) *error = GetLastError();
  return isOpen();
}

// True means that the call succeeded, and *written says how many bytes went out; on failure
// *written is left alone.
bool SystemFile::writeSome(std::string_view text, std::size_t* written, SystemError* error) {
  DWORD size = 0;
  if (!WriteFile(handleOf(handle_), text.data(), static_cast<DWORD>(text.size()), &size, nullptr)) {
    *error = GetLastError();
    return false;
  }
  *written = size;
  return true;
}

bool SystemFile::flush(SystemError* error) {
  if (FlushFileBuffers(handleOf(handle_))) return true;
  *error = GetLastError();
  return false;
}

void SystemFile::keepModeOf(const std::filesystem::path& path) {
  (void)path;  // a new file's attributes are those of any new file
}

// Closing twice is harmless: handle_ is reset even when CloseHandle fails, so a second call
// returns true at once. error may be null for a caller that does not want the reason.
bool SystemFile::close(SystemError* error) {
  if (!isOpen()) return true;
  const bool closed = CloseHandle(handleOf(handle_)) != 0;
  if (!closed && error != nullptr) *error = GetLastError();
  handle_ = kNone;
  return closed;
}

}  // namespace kivhost
