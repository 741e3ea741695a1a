// The spill buffer: memory first, a temporary file past the bound.
#include "host/text/spill_buffer.h"

#include <algorithm>
#include <cstring>

namespace kivhost {
namespace {

// The file is read back this much at a time.
constexpr std::size_t kReadPieceBytes = std::size_t{1} << 16;

}  // namespace

SpillBuffer::~SpillBuffer() {
  if (file_ != nullptr) std::fclose(file_);
}

void SpillBuffer::write(const void* data, std::size_t size) {
  memory_.append(static_cast<const char*>(data), size);
  if (memory_.size() >= memoryBytes_ && !fileFailed_) spill();
}

void SpillBuffer::spill() {
  if (file_ == nullptr) {
    file_ = openTemporaryFile();
    if (file_ == nullptr) {
      fileFailed_ = true;
      return;
    }
    // Written in whole pieces of memoryBytes_, unbuffered, so that a short
    // write says exactly how much the file took.
    std::setvbuf(file_, nullptr, _IONBF, 0);
  }
  const std::size_t written = std::fwrite(memory_.data(), 1, memory_.size(), file_);
  fileBytes_ += written;
  memory_.erase(0, written);
  if (!memory_.empty()) fileFailed_ = true;  // a full disk: the rest stays in memory
}

void SpillBuffer::finishWriting() {
  reading_ = true;
  fileLeft_ = fileBytes_;
  readAt_ = 0;
  readBuffer_.clear();
  memoryAt_ = 0;
  if (file_ != nullptr && std::fseek(file_, 0, SEEK_SET) != 0) {
    problem_ = "the temporary file cannot be read back";
    fileLeft_ = 0;
  }
}

bool SpillBuffer::refill() {
  if (fileLeft_ == 0) return false;
  readBuffer_.resize(static_cast<std::size_t>(std::min<std::uint64_t>(kReadPieceBytes, fileLeft_)));
  const std::size_t got = std::fread(readBuffer_.data(), 1, readBuffer_.size(), file_);
  if (got != readBuffer_.size()) {
    problem_ = "the temporary file cannot be read back";
    fileLeft_ = 0;
    readBuffer_.clear();
    return false;
  }
  fileLeft_ -= got;
  readAt_ = 0;
  return true;
}

bool SpillBuffer::read(void* data, std::size_t size) {
  if (!reading_) finishWriting();
  char* out = static_cast<char*>(data);
  const std::uint64_t left =
      (readBuffer_.size() - readAt_) + fileLeft_ + (memory_.size() - memoryAt_);
  if (size > left || !problem_.empty()) return false;
  while (size > 0) {
    if (readAt_ < readBuffer_.size()) {
      const std::size_t n = std::min(size, readBuffer_.size() - readAt_);
      std::memcpy(out, readBuffer_.data() + readAt_, n);
      readAt_ += n;
      out += n;
      size -= n;
    } else if (fileLeft_ > 0) {
      if (!refill()) return false;
    } else {
      std::memcpy(out, memory_.data() + memoryAt_, size);
      memoryAt_ += size;
      size = 0;
    }
  }
  return true;
}

}  // namespace kivhost
