// What output_file.cpp asks of the system (output_file_posix.cpp,
// output_file_win32.cpp): a file opened, written, put on the disk and renamed
// over another, what stands at a path, and the system's reason for an error.
#ifndef KIVCAM_HOST_REPORT_OUTPUT_FILE_SYSTEM_H
#define KIVCAM_HOST_REPORT_OUTPUT_FILE_SYSTEM_H

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace kivhost {

// An error as the system gives it: errno natively, GetLastError on Windows.
using SystemError = unsigned long;

// The system's error for a full disk (ENOSPC, ERROR_DISK_FULL).
SystemError diskFullError();
// Whether error says that a file of that name exists already.
bool alreadyExists(SystemError error);
// The system's words for error ("No space left on device").
std::string reasonOf(SystemError error);

// What is at a path that a command writes to: a regular file, or nothing yet
// (or nothing that can be looked at: the write then says why), takes its new
// text beside it; anything else (a device, a pipe, a console, a folder) is
// written as it is.
enum class Target { kFile, kOther };
Target targetOf(const std::filesystem::path& path);

// Whether path, as given, names a device or one of the process's own streams
// (natively under /dev/ or /proc/: /dev/stdout, /dev/fd/1), which is written
// as it is whatever it leads to: standard output sent to a file goes on
// into that file, not into one that takes its name.
bool namesDevice(const std::filesystem::path& path);

// Whether the file at path may be written, as opening it for writing would
// tell: a read-only file stays read-only although its folder would let a new
// file take its name. True when there is none.
bool writable(const std::filesystem::path& path, SystemError* error);

// Gives from the name to, replacing the file there at once.
bool renameOver(const std::filesystem::path& from, const std::filesystem::path& to,
                SystemError* error);

// An open file of the system's. Each call that fails sets *error.
class SystemFile {
 public:
  SystemFile() = default;
  SystemFile(const SystemFile&) = delete;
  SystemFile& operator=(const SystemFile&) = delete;
  ~SystemFile() { close(nullptr); }

  bool isOpen() const { return handle_ != kNone; }

  // Opens path for writing: when fresh, a file that must not exist yet
  // (never one that another file or a link put there); otherwise the file
  // there, as it is (a device, a pipe).
  bool open(const std::filesystem::path& path, bool fresh, SystemError* error);
  // Writes text, or as much of it as the system takes at once: the number
  // of bytes written is *written.
  bool writeSome(std::string_view text, std::size_t* written, SystemError* error);
  // Has the system put the bytes on the disk: a full disk may show only here.
  bool flush(SystemError* error);
  // Takes the permissions of the file at path, which the new text replaces.
  void keepModeOf(const std::filesystem::path& path);
  // error may be null.
  bool close(SystemError* error);

 private:
  static constexpr std::intptr_t kNone = -1;  // also INVALID_HANDLE_VALUE
  std::intptr_t handle_ = kNone;
};

}  // namespace kivhost

#endif  // KIVCAM_HOST_REPORT_OUTPUT_FILE_SYSTEM_H
