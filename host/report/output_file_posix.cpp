// Output files natively: open with O_EXCL, write, fsync, rename.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "host/report/output_file_system.h"

namespace kivhost {
namespace {

// Call it right after the failed call, before another one can change errno.
SystemError lastError() {
  return static_cast<SystemError>(errno);
}

}  // namespace

SystemError diskFullError() {
  return ENOSPC;
}

bool alreadyExists(SystemError error) {
  return error == EEXIST;
}

std::string reasonOf(SystemError error) {
  // An error of 0 would read as success, so it is reported as EIO.
  return std::strerror(error != 0 ? static_cast<int>(error) : EIO);
}

Target targetOf(const std::filesystem::path& path) {
  struct stat status = {};
  // Also when stat fails for another reason than a missing file; a later step then reports the
  // error.
  if (stat(path.c_str(), &status) != 0) return Target::kFile;
  return S_ISREG(status.st_mode) ? Target::kFile : Target::kOther;
}

bool namesDevice(const std::filesystem::path& path) {
  // Normalized by text alone, without following links: "/tmp/../dev/stdout" is a device,
  // "/dev/../tmp/x" is not.
  const std::string text = path.lexically_normal().string();
  return text.rfind("/dev/", 0) == 0 || text.rfind("/proc/", 0) == 0;
}

bool writable(const std::filesystem::path& path, SystemError* error) {
  // A missing folder gives ENOENT too; creating the file then fails with the reason.
  if (access(path.c_str(), W_OK) == 0 || errno == ENOENT) return true;
  *error = lastError();
  return false;
}

bool renameOver(const std::filesystem::path& from, const std::filesystem::path& to,
                SystemError* error) {
  if (std::rename(from.c_str(), to.c_str()) == 0) return true;
  *error = lastError();
  return false;
}

bool SystemFile::open(const std::filesystem::path& path, bool fresh, SystemError* error) {
  // O_EXCL refuses even a dangling link. A failed open returns -1, which is kNone.
  handle_ = ::open(path.c_str(), O_WRONLY | O_CLOEXEC | (fresh ? O_CREAT | O_EXCL : O_TRUNC), 0666);
  if (!isOpen()) *error = lastError();
  return isOpen();
}

bool SystemFile::writeSome(std::string_view text, std::size_t* written, SystemError* error) {
  for (;;) {
    const ssize_t size = ::write(static_cast<int>(handle_), text.data(), text.size());
    // A signal came before any byte was written, so the write is tried again.
    if (size < 0 && errno == EINTR) continue;
    if (size < 0) {
      *error = lastError();
      return false;
    }
    *written = static_cast<std::size_t>(size);
    return true;
  }
}

bool SystemFile::flush(SystemError* error) {
  if (fsync(static_cast<int>(handle_)) == 0) return true;
  *error = lastError();
  return false;
}

void SystemFile::keepModeOf(const std::filesystem::path& path) {
  struct stat old = {};
  // Needs the handle still open. With no old file, or if fchmod fails, the new file keeps its mode
  // from open.
  if (stat(path.c_str(), &old) == 0) (void)fchmod(static_cast<int>(handle_), old.st_mode & 07777);
}

bool SystemFile::close(SystemError* error) {
  if (!isOpen()) return true;
  const bool closed = ::close(static_cast<int>(handle_)) == 0;
  if (!closed && error != nullptr) *error = lastError();
  // Cleared even after a failure, so that the destructor cannot close a descriptor number that has
  // since been reused.
  handle_ = kNone;
  return closed;
}

}  // namespace kivhost
