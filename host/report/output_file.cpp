#include "host/report/output_file.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#if defined(_WIN32)
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "host/text/system_path.h"

namespace kivhost {
namespace {

namespace fs = std::filesystem;

// Bytes handed to the system in one write.
constexpr std::size_t kChunk = std::size_t{1} << 20;

// Names tried beside a file for its new text before giving up: the first is
// the file's name and ".kivcam-new", the others add a number, for a file left
// by a command that was killed, or another command writing the same file.
constexpr int kBesideNames = 16;

#if defined(_WIN32)
using SystemError = DWORD;
constexpr SystemError kDiskFull = ERROR_DISK_FULL;
std::string reasonOf(SystemError error) {
  return systemErrorText(error);
}
#else
using SystemError = int;
constexpr SystemError kDiskFull = ENOSPC;
std::string reasonOf(SystemError error) {
  return std::strerror(error != 0 ? error : EIO);
}
#endif

// An open file of the system's.
class SystemFile {
 public:
  SystemFile() = default;
  SystemFile(const SystemFile&) = delete;
  SystemFile& operator=(const SystemFile&) = delete;
  ~SystemFile() { close(); }

  bool isOpen() const {
#if defined(_WIN32)
    return handle_ != INVALID_HANDLE_VALUE;
#else
    return fd_ >= 0;
#endif
  }

  // Opens path for writing: when fresh, a file that must not exist yet
  // (never one that another file or a link put there); otherwise the file
  // there, as it is (a device, a pipe). False, with *error set, when it
  // cannot; *error is the system's "already exists" when fresh and it does.
  bool open(const fs::path& path, bool fresh, SystemError* error) {
#if defined(_WIN32)
    handle_ = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                          fresh ? CREATE_NEW : OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (!isOpen()) *error = GetLastError();
#else
    fd_ = ::open(path.c_str(), O_WRONLY | O_CLOEXEC | (fresh ? O_CREAT | O_EXCL : O_TRUNC), 0666);
    if (!isOpen()) *error = errno;
#endif
    return isOpen();
  }

  // Writes all of text; with a fault, fails as a full disk does once fault
  // bytes are written.
  bool write(std::string_view text, const std::size_t* fault, SystemError* error) {
    std::size_t done = 0;
    while (done < text.size()) {
      std::size_t size = std::min(kChunk, text.size() - done);
      if (fault != nullptr) {
        if (done >= *fault) {
          *error = kDiskFull;
          return false;
        }
        size = std::min(size, *fault - done);
      }
#if defined(_WIN32)
      DWORD written = 0;
      if (!WriteFile(handle_, text.data() + done, static_cast<DWORD>(size), &written, nullptr)) {
        *error = GetLastError();
        return false;
      }
#else
      const ssize_t written = ::write(fd_, text.data() + done, size);
      if (written < 0 && errno == EINTR) continue;
      if (written < 0) {
        *error = errno;
        return false;
      }
#endif
      done += static_cast<std::size_t>(written);
    }
    return true;
  }

  // Has the system put the bytes on the disk before the file takes the old
  // one's name, so that a crash leaves the old text or the new, not an empty
  // file; a full disk may show only here.
  bool flush(SystemError* error) {
#if defined(_WIN32)
    if (FlushFileBuffers(handle_)) return true;
    *error = GetLastError();
#else
    if (fsync(fd_) == 0) return true;
    *error = errno;
#endif
    return false;
  }

  // Takes the permissions of the file at path, which the new text replaces.
  void keepModeOf(const fs::path& path) {
#if !defined(_WIN32)
    struct stat old = {};
    if (stat(path.c_str(), &old) == 0) (void)fchmod(fd_, old.st_mode & 07777);
#else
    (void)path;
#endif
  }

  bool close(SystemError* error = nullptr) {
    if (!isOpen()) return true;
#if defined(_WIN32)
    const bool closed = CloseHandle(handle_) != 0;
    if (!closed && error != nullptr) *error = GetLastError();
    handle_ = INVALID_HANDLE_VALUE;
#else
    const bool closed = ::close(fd_) == 0;
    if (!closed && error != nullptr) *error = errno;
    fd_ = -1;
#endif
    return closed;
  }

 private:
#if defined(_WIN32)
  HANDLE handle_ = INVALID_HANDLE_VALUE;
#else
  int fd_ = -1;
#endif
};

bool alreadyExists(SystemError error) {
#if defined(_WIN32)
  return error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS;
#else
  return error == EEXIST;
#endif
}

// Gives beside the name target, replacing the file there at once.
bool renameOver(const fs::path& beside, const fs::path& target, SystemError* error) {
#if defined(_WIN32)
  if (MoveFileExW(beside.c_str(), target.c_str(),
                  MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    return true;
  }
  *error = GetLastError();
#else
  if (std::rename(beside.c_str(), target.c_str()) == 0) return true;
  *error = errno;
#endif
  return false;
}

// Whether the file at target may be written, as opening it for writing
// would tell: a read-only file stays read-only although its folder would let
// a new file take its name.
bool writable(const fs::path& target, SystemError* error) {
#if defined(_WIN32)
  const DWORD attributes = GetFileAttributesW(target.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_READONLY) == 0) {
    return true;
  }
  *error = ERROR_ACCESS_DENIED;
  return false;
#else
  if (access(target.c_str(), W_OK) == 0 || errno == ENOENT) return true;
  *error = errno;
  return false;
#endif
}

// What is at a path that a command writes to.
enum class Target { kFile, kOther };

// A regular file, or nothing yet (or nothing that can be looked at: the write
// then says why), takes its new text beside it; anything else (a device, a
// pipe, a console, a folder) is written as it is.
Target targetOf(const fs::path& path) {
#if defined(_WIN32)
  const HANDLE handle = CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return Target::kFile;
  const DWORD type = GetFileType(handle);
  CloseHandle(handle);
  return type == FILE_TYPE_DISK ? Target::kFile : Target::kOther;
#else
  struct stat status = {};
  if (stat(path.c_str(), &status) != 0) return Target::kFile;
  return S_ISREG(status.st_mode) ? Target::kFile : Target::kOther;
#endif
}

// The file whose text a write to path replaces: the file a link leads to (the
// link stays a link), or path itself.
fs::path replacedFile(const fs::path& path) {
  std::error_code error;
  if (!fs::is_symlink(path, error)) return path;
  const fs::path file = fs::canonical(path, error);
  return error ? path : file;
}

// writeOutputFile, with a fault when fault is not null.
bool writeFile(const std::string& path, std::string_view text, const char* what,
               std::string* problem, const std::size_t* fault) {
  const auto failed = [&](SystemError error) {
    *problem = std::string("cannot write ") + what + " to " + path + ": " + reasonOf(error);
    return false;
  };
  SystemError error = 0;
  const fs::path target = replacedFile(pathOf(path));
  // A device, a pipe or a console takes the text as it comes: it has no old
  // text to keep, and its name must never be taken by a file.
  if (targetOf(target) == Target::kOther) {
    SystemFile file;
    if (!file.open(target, false, &error) || !file.write(text, fault, &error) ||
        !file.close(&error)) {
      return failed(error);
    }
    return true;
  }
  if (!writable(target, &error)) return failed(error);
  // Beside the file, so that the rename stays on its volume; the old text
  // stays whole until the new one is all on the disk.
  SystemFile file;
  fs::path beside;
  for (int attempt = 0; attempt < kBesideNames && !file.isOpen(); ++attempt) {
    beside = target;
    beside += attempt == 0 ? ".kivcam-new" : ".kivcam-new-" + std::to_string(attempt);
    if (!file.open(beside, true, &error) && !alreadyExists(error)) return failed(error);
  }
  if (!file.isOpen()) return failed(error);
  file.keepModeOf(target);
  const bool written = file.write(text, fault, &error) && file.flush(&error);
  const bool closed = file.close(written ? &error : nullptr);
  if (!written || !closed || !renameOver(beside, target, &error)) {
    std::error_code ignored;
    fs::remove(beside, ignored);
    return failed(error);
  }
  return true;
}

}  // namespace

bool writeOutputFile(const std::string& path, std::string_view text, const char* what,
                     std::string* problem) {
  return writeFile(path, text, what, problem, nullptr);
}

bool writeOutputFileFailingAfter(const std::string& path, std::string_view text, const char* what,
                                 std::string* problem, std::size_t bytes) {
  return writeFile(path, text, what, problem, &bytes);
}

std::string replacedInput(const std::string& option, const std::string& output,
                          const std::vector<ReadFile>& inputs) {
  for (const ReadFile& input : inputs) {
    std::error_code error;
    // false, with error set, when either does not exist: nothing is replaced.
    if (std::filesystem::equivalent(pathOf(output), pathOf(input.path), error)) {
      std::string replaced = option;
      replaced += " " + output + " would replace " + input.what + " ";
      replaced += input.path + ", which this command reads";
      return replaced;
    }
  }
  return "";
}

}  // namespace kivhost
