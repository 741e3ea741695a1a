// Reading a whole file, for the configuration, sessions and `check`: only a
// regular file is read, so that a FIFO, a device or a folder given by mistake
// (or by a link) cannot block the host or make it read without end.
#ifndef KIVCAM_HOST_TEXT_TEXT_FILE_H
#define KIVCAM_HOST_TEXT_TEXT_FILE_H

#include <cstdint>
#include <functional>
#include <istream>
#include <string>
#include <string_view>

namespace kivhost {

// The most bytes kivcam-host reads of one file or of standard input: 512 MiB.
// The DLL's table is at most 512 MiB (about 7 million entries), which a file of
// records of any usual length fills well below this; and a 32-bit host holds
// a file in one block, which is about as large as a block of its 2 GiB of
// addresses can be. Whatever is larger is refused before anything is read.
constexpr std::uint64_t kMaxReadBytes = std::uint64_t{512} << 20;

// "is more than 512 MiB (536870912 bytes), the most kivcam-host reads", for a
// message on a file or stream beyond limit bytes.
std::string tooLargeProblem(std::uint64_t limit);

// The bytes of the regular file at path (UTF-8), unchanged. False when it
// cannot be opened or read, or is not a regular file; *problem then says why
// in words for a message ("no such file", "is a FIFO, not a regular file"...)
// and *contents is untouched. Opening never blocks. A file of more than limit
// bytes is refused before any room is taken for it.
bool readRegularFile(const std::string& path, std::string* contents, std::string* problem,
                     std::uint64_t limit = kMaxReadBytes);

// As readRegularFile, and the file actually opened must lie inside the folder
// root, as the final paths of both show (links, junctions and ".." followed);
// otherwise *problem says that it leads out of the folder.
bool readRegularFileWithin(const std::string& root, const std::string& path, std::string* contents,
                           std::string* problem, std::uint64_t limit = kMaxReadBytes);

// As readRegularFile, handing the bytes to consume a piece at a time (of at
// most 64 KiB each, in order) instead of holding them: what was handed before
// a failure stays handed.
bool readRegularFileInPieces(const std::string& path,
                             const std::function<void(std::string_view)>& consume,
                             std::string* problem, std::uint64_t limit = kMaxReadBytes);

// All of in, unchanged; false with *problem set ("cannot be read", or
// tooLargeProblem once more than limit bytes have come) and *contents
// untouched. When in is std::cin and standard input is a regular file, one
// larger than limit is refused before any of it is read.
bool readStream(std::istream& in, std::string* contents, std::string* problem,
                std::uint64_t limit = kMaxReadBytes);

// Whether readRegularFile would read path, without reading it: false with
// *problem set as readRegularFile sets it ("no such file", "is a device, not
// a regular file"...).
bool canReadRegularFile(const std::string& path, std::string* problem);

// readRegularFile without the reason.
bool readWholeFile(const std::string& path, std::string* contents);

}  // namespace kivhost

#endif  // KIVCAM_HOST_TEXT_TEXT_FILE_H
