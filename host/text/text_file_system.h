// What text_file.cpp asks of the system (text_file_posix.cpp,
// text_file_win32.cpp): a file opened, known to be regular, placed inside a
// folder or not, and read a piece at a time.
#ifndef KIVCAM_HOST_TEXT_TEXT_FILE_SYSTEM_H
#define KIVCAM_HOST_TEXT_TEXT_FILE_SYSTEM_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace kivhost {

// Files are read this much at a time.
constexpr std::size_t kPieceBytes = std::size_t{1} << 16;

// Where a file's bytes go: its size first, when the system tells it and it is
// within the limit (to make room once), then its pieces in order.
struct FilePieces {
  std::function<void(std::uint64_t)> sized;
  std::function<void(std::string_view)> consume;
};

// Opens the regular file at path (inside the folder *root, when root is not
// null) and hands its bytes to *pieces; with pieces null, only says whether
// it would be read. False with *problem set as readRegularFile says.
bool readSystemFile(const std::string* root, const std::string& path, std::uint64_t limit,
                    const FilePieces* pieces, std::string* problem);

// The size of standard input when it is a regular file, or -1.
std::int64_t standardInputFileSize();

}  // namespace kivhost

#endif  // KIVCAM_HOST_TEXT_TEXT_FILE_SYSTEM_H
