/*
 * Reads files and streams under a byte limit and reports failure as a text in *problem. The file
 * readers all end in readSystemFile and differ in the root and the callbacks they pass: gather
 * everything, hand on each piece, or none at all. Streams are read here in chunks instead. Where
 * contents are gathered, the caller's string is replaced only after a complete read.
 */
#include "host/text/text_file.h"

#include <cstdint>
#include <cstring>
#include <functional>
#include <iostream>
#include <string_view>
#include <vector>

#include "host/text/text_file_system.h"

namespace kivhost {
namespace {

// A whole file into *contents, which is replaced only when all of it was read.
bool readWhole(const std::string* root, const std::string& path, std::string* contents,
               std::string* problem, std::uint64_t limit) {
  std::string bytes;
  // The first callback takes a size and only reserves room; the bytes themselves come through the
  // second.
  const FilePieces pieces = {
      [&bytes](std::uint64_t size) { bytes.reserve(static_cast<std::size_t>(size)); },
      [&bytes](std::string_view piece) { bytes.append(piece); }};
  if (!readSystemFile(root, path, limit, &pieces, problem)) return false;
  *contents = std::move(bytes);
  return true;
}

}  // namespace

std::string tooLargeProblem(std::uint64_t limit) {
  std::string amount = std::to_string(limit) + " bytes";
  // Only whole MiB are shortened: 2097152 gives "2 MiB (2097152 bytes)", while 1500000 stays
  // "1500000 bytes".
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
  // No size callback is given, as nothing is gathered here.
  const FilePieces pieces = {nullptr, consume};
  return readSystemFile(nullptr, path, limit, &pieces, problem);
}

bool canReadRegularFile(const std::string& path, std::string* problem) {
  return readSystemFile(nullptr, path, kMaxReadBytes, nullptr, problem);
}

bool readWholeFile(const std::string& path, std::string* contents) {
  std::string problem;
  return readRegularFile(path, contents, &problem);
}

bool readStream(std::istream& in, std::string* contents, std::string* problem,
                std::uint64_t limit) {
  if (&in == &std::cin) {
    // A standard input whose known size is over the limit is refused before any of it is read.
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
    // The last read usually falls short and sets the fail state, yet its bytes still count.
    const auto got = static_cast<std::size_t>(in.gcount());
    // bytes never exceeds limit, so the subtraction cannot wrap. With a limit of 10 and 8 bytes
    // held, a chunk of 3 is refused.
    if (got > limit - bytes.size()) {
      *problem = tooLargeProblem(limit);
      return false;
    }
    bytes.append(chunk.data(), got);
  }
  // The loop also ends at a plain end of input; only bad() marks a real read error.
  if (in.bad()) {
    *problem = "cannot be read";
    return false;
  }
  *contents = std::move(bytes);
  return true;
}

}  // namespace kivhost
