#include "host/text/text_file.h"

#include <cstdint>
#include <cstring>
#include <functional>
#include <iostream>
#include <string_view>
#include <vector>

#if defined(_WIN32)
#include <windows.h>

#include "host/text/system_path.h"
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#endif

namespace kivhost {
namespace {

// Files are read this much at a time.
constexpr std::size_t kPieceBytes = std::size_t{1} << 16;

// Where a file's bytes go: its size first, when the system tells it and it is
// within the limit (to make room once), then its pieces in order.
struct Pieces {
  std::function<void(std::uint64_t)> sized;
  std::function<void(std::string_view)> consume;
};

#if defined(_WIN32)

class Handle {
 public:
  explicit Handle(HANDLE handle) : handle_(handle) {}
  ~Handle() {
    if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  HANDLE get() const { return handle_; }
  bool valid() const { return handle_ != INVALID_HANDLE_VALUE; }

 private:
  HANDLE handle_;
};

std::string systemProblem(DWORD code) {
  switch (code) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
      return "no such file";
    case ERROR_ACCESS_DENIED:
      return "permission denied";
    case ERROR_SHARING_VIOLATION:
      return "in use by another program";
    default:
      return "cannot be opened (system error " + std::to_string(code) + ")";
  }
}

// Opens path for reading without following it anywhere else than the system
// does.
HANDLE openForReading(const std::string& path) {
  return CreateFileW(widen(path).c_str(), GENERIC_READ,
                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                     FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

// Opens a folder only to learn where it is (backup semantics open folders):
// no right to list it is asked for, so a folder that may be passed through
// but not read still answers.
HANDLE openToName(const std::string& path) {
  return CreateFileW(widen(path).c_str(), FILE_READ_ATTRIBUTES,
                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                     FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

// Whether path names one of the system's devices (CON, NUL, COM1, LPT1...,
// in any folder and with any extension), which the system resolves to
// "\\.\NAME" whether or not it can be opened.
bool namesDevice(const std::string& path) {
  wchar_t full[MAX_PATH];
  const DWORD length = GetFullPathNameW(widen(path).c_str(), MAX_PATH, full, nullptr);
  return length >= 4 && length < MAX_PATH && std::wstring(full, 4) == L"\\\\.\\";
}

// The kind of what handle opened, when it is not a regular file: "" for one.
std::string notRegular(HANDLE handle) {
  switch (GetFileType(handle)) {
    case FILE_TYPE_DISK:
      break;
    case FILE_TYPE_PIPE:
      return "is a FIFO, not a regular file";
    case FILE_TYPE_CHAR:
      return "is a device, not a regular file";
    default:
      return "is not a regular file";
  }
  BY_HANDLE_FILE_INFORMATION information;
  if (!GetFileInformationByHandle(handle, &information)) return "is not a regular file";
  if (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
    return "is a folder, not a regular file";
  }
  return "";
}

// Where an open file or folder lies, as the file system resolved it (links
// and junctions followed): its volume and its path on that volume, with each
// name as the volume holds it. GetFinalPathNameByHandleW would give both in
// one text, but Wine's fails on paths of more than about 260 characters
// whatever the room it is given; the file's name information has no such
// limit.
struct Place {
  DWORD volume = 0;
  std::wstring path;  // "\folder\modules\KivCam.txt"
};

bool placeOf(HANDLE handle, Place* place) {
  BY_HANDLE_FILE_INFORMATION information;
  if (!GetFileInformationByHandle(handle, &information)) return false;
  // A FILE_NAME_INFO of the longest path the system takes.
  std::vector<unsigned char> buffer(sizeof(FILE_NAME_INFO) + 32768 * sizeof(wchar_t));
  if (!GetFileInformationByHandleEx(handle, FileNameInfo, buffer.data(),
                                    static_cast<DWORD>(buffer.size()))) {
    return false;
  }
  const auto* name = reinterpret_cast<const FILE_NAME_INFO*>(buffer.data());
  place->volume = information.dwVolumeSerialNumber;
  place->path.assign(name->FileName, name->FileNameLength / sizeof(wchar_t));
  return !place->path.empty();
}

// The file's final path for a message ("\\?\C:\..."), or its path on its
// volume when the system cannot give that.
std::wstring shownPath(HANDLE handle, const Place& place) {
  std::vector<wchar_t> buffer(32768);
  const DWORD length = GetFinalPathNameByHandleW(
      handle, buffer.data(), static_cast<DWORD>(buffer.size()), FILE_NAME_NORMALIZED);
  if (length == 0 || length >= buffer.size()) return place.path;
  return std::wstring(buffer.data(), length);
}

// True when path lies inside folder, on the same volume, the paths compared
// exactly: the volume below may tell case apart (under Wine it is a Linux
// one), so a name that differs only in case may be another file.
bool inside(const Place& folder, const Place& path) {
  if (folder.volume != path.volume || path.path.size() <= folder.path.size()) return false;
  const bool separated = folder.path.back() == L'\\' || path.path[folder.path.size()] == L'\\';
  return separated && path.path.compare(0, folder.path.size(), folder.path) == 0;
}

bool readAll(HANDLE handle, std::uint64_t limit, const Pieces& pieces, std::string* problem) {
  LARGE_INTEGER size;
  if (GetFileSizeEx(handle, &size) && size.QuadPart > 0) {
    if (static_cast<std::uint64_t>(size.QuadPart) > limit) {
      *problem = tooLargeProblem(limit);
      return false;
    }
    if (pieces.sized) pieces.sized(static_cast<std::uint64_t>(size.QuadPart));
  }
  std::vector<char> chunk(kPieceBytes);
  std::uint64_t total = 0;
  for (;;) {
    DWORD got = 0;
    if (!ReadFile(handle, chunk.data(), static_cast<DWORD>(chunk.size()), &got, nullptr)) {
      *problem = "cannot be read (system error " + std::to_string(GetLastError()) + ")";
      return false;
    }
    if (got == 0) break;
    total += got;
    if (total > limit) {  // it grew while being read
      *problem = tooLargeProblem(limit);
      return false;
    }
    pieces.consume(std::string_view(chunk.data(), got));
  }
  return true;
}

bool readFile(const std::string* root, const std::string& path, std::uint64_t limit,
              const Pieces* pieces, std::string* problem) {
  Handle file(openForReading(path));
  if (!file.valid()) {
    // CON, say, does not open without a console: it is named for what it is.
    const DWORD code = GetLastError();
    *problem = namesDevice(path) ? "is a device, not a regular file" : systemProblem(code);
    return false;
  }
  *problem = notRegular(file.get());
  if (!problem->empty()) return false;
  if (root != nullptr) {
    Handle folder(openToName(*root));
    Place folderPlace, filePlace;
    if (!folder.valid() || !placeOf(folder.get(), &folderPlace) ||
        !placeOf(file.get(), &filePlace)) {
      *problem = "cannot tell where it leads (system error " + std::to_string(GetLastError()) +
                 "), so it is not read";
      return false;
    }
    if (!inside(folderPlace, filePlace)) {
      *problem =
          "leads out of the game folder (to " + narrow(shownPath(file.get(), filePlace)) + ")";
      return false;
    }
  }
  if (pieces == nullptr) return true;  // only asked whether it would be read
  return readAll(file.get(), limit, *pieces, problem);
}

#else

class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

std::string systemProblem(int code) {
  switch (code) {
    case ENOENT:
    case ENOTDIR:
      return "no such file";
    case EACCES:
      return "permission denied";
    default:
      return std::string("cannot be opened: ") + std::strerror(code);
  }
}

std::string notRegular(const struct stat& status) {
  if (S_ISREG(status.st_mode)) return "";
  if (S_ISDIR(status.st_mode)) return "is a folder, not a regular file";
  if (S_ISFIFO(status.st_mode)) return "is a FIFO, not a regular file";
  if (S_ISCHR(status.st_mode) || S_ISBLK(status.st_mode)) return "is a device, not a regular file";
  if (S_ISSOCK(status.st_mode)) return "is a socket, not a regular file";
  return "is not a regular file";
}

// The final path of an open descriptor, as the kernel resolved it, or "".
std::string finalPath(int fd) {
  const std::string link = "/proc/self/fd/" + std::to_string(fd);
  std::vector<char> buffer(PATH_MAX + 1);
  const ssize_t length = readlink(link.c_str(), buffer.data(), buffer.size() - 1);
  if (length <= 0) return "";
  return std::string(buffer.data(), static_cast<std::size_t>(length));
}

bool inside(const std::string& folder, const std::string& path) {
  if (folder.empty() || path.size() <= folder.size()) return false;
  return path.compare(0, folder.size(), folder) == 0 &&
         (folder.back() == '/' || path[folder.size()] == '/');
}

bool readAll(int fd, const struct stat& status, std::uint64_t limit, const Pieces& pieces,
             std::string* problem) {
  if (status.st_size > 0) {
    if (static_cast<std::uint64_t>(status.st_size) > limit) {
      *problem = tooLargeProblem(limit);
      return false;
    }
    if (pieces.sized) pieces.sized(static_cast<std::uint64_t>(status.st_size));
  }
  std::vector<char> chunk(kPieceBytes);
  std::uint64_t total = 0;
  for (;;) {
    const ssize_t got = read(fd, chunk.data(), chunk.size());
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      *problem = std::string("cannot be read: ") + std::strerror(errno);
      return false;
    }
    if (got == 0) break;
    total += static_cast<std::uint64_t>(got);
    if (total > limit) {  // it grew while being read
      *problem = tooLargeProblem(limit);
      return false;
    }
    pieces.consume(std::string_view(chunk.data(), static_cast<std::size_t>(got)));
  }
  return true;
}

bool readFile(const std::string* root, const std::string& path, std::uint64_t limit,
              const Pieces* pieces, std::string* problem) {
  // Non-blocking, so that opening a FIFO does not wait for a writer; the
  // descriptor is only read once it is known to be a regular file.
  Descriptor file(open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (file.get() < 0) {
    *problem = systemProblem(errno);
    return false;
  }
  struct stat status;
  if (fstat(file.get(), &status) != 0) {
    *problem = std::string("cannot be examined: ") + std::strerror(errno);
    return false;
  }
  *problem = notRegular(status);
  if (!problem->empty()) return false;
  if (root != nullptr) {
    // O_PATH names the folder without reading it: a folder that may be passed
    // through but not listed (mode 311) still answers where it is.
    Descriptor folder(open(root->c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    const std::string folderPath = folder.get() >= 0 ? finalPath(folder.get()) : "";
    const std::string filePath = finalPath(file.get());
    if (folderPath.empty() || filePath.empty()) {
      *problem = "cannot tell where it leads, so it is not read";
      return false;
    }
    if (!inside(folderPath, filePath)) {
      *problem = "leads out of the game folder (to " + filePath + ")";
      return false;
    }
  }
  if (pieces == nullptr) return true;  // only asked whether it would be read
  // Reads block again: a regular file never waits.
  fcntl(file.get(), F_SETFL, fcntl(file.get(), F_GETFL) & ~O_NONBLOCK);
  return readAll(file.get(), status, limit, *pieces, problem);
}

#endif

// A whole file into *contents, which is replaced only when all of it was read.
bool readWhole(const std::string* root, const std::string& path, std::string* contents,
               std::string* problem, std::uint64_t limit) {
  std::string bytes;
  const Pieces pieces = {
      [&bytes](std::uint64_t size) { bytes.reserve(static_cast<std::size_t>(size)); },
      [&bytes](std::string_view piece) { bytes.append(piece); }};
  if (!readFile(root, path, limit, &pieces, problem)) return false;
  *contents = std::move(bytes);
  return true;
}

// The size of standard input when it is a regular file, or -1.
std::int64_t standardInputFileSize() {
#if defined(_WIN32)
  const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
  LARGE_INTEGER size;
  if (input == INVALID_HANDLE_VALUE || input == nullptr || GetFileType(input) != FILE_TYPE_DISK ||
      !GetFileSizeEx(input, &size)) {
    return -1;
  }
  return size.QuadPart;
#else
  struct stat status;
  if (fstat(STDIN_FILENO, &status) != 0 || !S_ISREG(status.st_mode)) return -1;
  return status.st_size;
#endif
}

}  // namespace

std::string tooLargeProblem(std::uint64_t limit) {
  std::string amount = std::to_string(limit) + " bytes";
  if (limit >= (1u << 20) && limit % (1u << 20) == 0) {
    amount = std::to_string(limit >> 20) + " MiB (" + amount + ")";
  }
  return "is more than " + amount + ", the most kivcam-host reads";
}

bool readRegularFile(const std::string& path, std::string* contents, std::string* problem,
                     std::uint64_t limit) {
  return readWhole(nullptr, path, contents, problem, limit);
}

bool readRegularFileWithin(const std::string& root, const std::string& path, std::string* contents,
                           std::string* problem, std::uint64_t limit) {
  return readWhole(&root, path, contents, problem, limit);
}

bool readRegularFileInPieces(const std::string& path,
                             const std::function<void(std::string_view)>& consume,
                             std::string* problem, std::uint64_t limit) {
  const Pieces pieces = {nullptr, consume};
  return readFile(nullptr, path, limit, &pieces, problem);
}

std::string regularFileProblem(const std::string& path) {
  std::string problem;
  readFile(nullptr, path, kMaxReadBytes, nullptr, &problem);
  return problem;
}

bool readWholeFile(const std::string& path, std::string* contents) {
  std::string problem;
  return readRegularFile(path, contents, &problem);
}

bool readStream(std::istream& in, std::string* contents, std::string* problem,
                std::uint64_t limit) {
  if (&in == &std::cin) {
    const std::int64_t size = standardInputFileSize();
    if (size > 0 && static_cast<std::uint64_t>(size) > limit) {
      *problem = tooLargeProblem(limit);
      return false;
    }
  }
  std::string bytes;
  std::vector<char> chunk(kPieceBytes);
  while (in) {
    in.read(chunk.data(), static_cast<std::streamsize>(chunk.size()));
    const auto got = static_cast<std::size_t>(in.gcount());
    if (got > limit - bytes.size()) {
      *problem = tooLargeProblem(limit);
      return false;
    }
    bytes.append(chunk.data(), got);
  }
  if (in.bad()) {
    *problem = "cannot be read";
    return false;
  }
  *contents = std::move(bytes);
  return true;
}

}  // namespace kivhost
