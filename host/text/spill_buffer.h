// Bytes written once and then read back once, in order: held in memory up to a
// bound, and past it in a temporary file that goes with the buffer. What a
// session of millions of steps makes for its output then costs disk, not
// memory; a small one never touches a file.
#ifndef KIVCAM_HOST_TEXT_SPILL_BUFFER_H
#define KIVCAM_HOST_TEXT_SPILL_BUFFER_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

namespace kivhost {

// A temporary file, opened for reading and writing in binary, that the system
// removes when it is closed (or, on POSIX, at once); null when none can be
// made. In the system's folder for temporary files.
std::FILE* openTemporaryFile();

class SpillBuffer {
 public:
  // The bytes held in memory before the rest goes to a file.
  static constexpr std::size_t kMemoryBytes = std::size_t{1} << 20;

  explicit SpillBuffer(std::size_t memoryBytes = kMemoryBytes) : memoryBytes_(memoryBytes) {}
  ~SpillBuffer();
  SpillBuffer(const SpillBuffer&) = delete;
  SpillBuffer& operator=(const SpillBuffer&) = delete;

  // Appends size bytes. When no file can be had, or one fails to take more,
  // what is left stays in memory: nothing is lost.
  void write(const void* data, std::size_t size);
  // Ends the writing: read hands the bytes back from the first.
  void finishWriting();
  // The next size bytes into data; false when fewer are left or the file
  // cannot be read back (problem() then says so).
  bool read(void* data, std::size_t size);

  // Bytes written in all, and of them those in the file.
  std::uint64_t size() const { return fileBytes_ + memory_.size(); }
  std::uint64_t fileBytes() const { return fileBytes_; }
  const std::string& problem() const { return problem_; }

 private:
  void spill();
  bool refill();

  std::size_t memoryBytes_;
  std::FILE* file_ = nullptr;
  bool fileFailed_ = false;      // no file, or one that took no more: memory only from here
  std::uint64_t fileBytes_ = 0;  // the first bytes, in the file
  std::string memory_;           // those after them
  // Reading back: the file's bytes through readBuffer_, then memory_'s.
  bool reading_ = false;
  std::uint64_t fileLeft_ = 0;
  std::string readBuffer_;
  std::size_t readAt_ = 0;
  std::size_t memoryAt_ = 0;
  std::string problem_;
};

}  // namespace kivhost

#endif  // KIVCAM_HOST_TEXT_SPILL_BUFFER_H
