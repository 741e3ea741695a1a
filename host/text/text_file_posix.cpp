// Reading a regular file natively: opened without blocking, its kind from
// fstat, and where it lies from /proc/self/fd.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "host/text/text_file.h"
#include "host/text/text_file_system.h"

namespace kivhost {
namespace {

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

bool readAll(int fd, const struct stat& status, std::uint64_t limit, const FilePieces& pieces,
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

}  // namespace

bool readSystemFile(const std::string* root, const std::string& path, std::uint64_t limit,
                    const FilePieces* pieces, std::string* problem) {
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
  if (const std::string kind = notRegular(status); !kind.empty()) {
    *problem = kind;
    return false;
  }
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

std::int64_t standardInputFileSize() {
  struct stat status;
  if (fstat(STDIN_FILENO, &status) != 0 || !S_ISREG(status.st_mode)) return -1;
  return status.st_size;
}

}  // namespace kivhost
