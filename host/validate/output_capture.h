// The captured output of a check's process: the head and the tail of what it
// wrote to standard output and error, its bytes and lines counted, and the
// report's lines made from them.
#ifndef KIVCAM_HOST_VALIDATE_OUTPUT_CAPTURE_H
#define KIVCAM_HOST_VALIDATE_OUTPUT_CAPTURE_H

#include <algorithm>
#include <cstddef>
#include <string>
#include <vector>

#include "host/validate/child_runner.h"

namespace kivhost {

// The head and the tail of what the child wrote, its bytes and lines counted.
class OutputCapture {
 public:
  void add(const char* data, std::size_t size) {
    if (size == 0) return;
    total_ += size;
    for (std::size_t i = 0; i < size; ++i) lineEnds_ += data[i] == '\n' ? 1 : 0;
    last_ = data[size - 1];
    const std::size_t toHead = std::min(size, kOutputHeadBytes - head_.size());
    head_.append(data, toHead);
    tail_.append(data + toHead, size - toHead);
    if (tail_.size() > 2 * kOutputTailBytes) tail_.erase(0, tail_.size() - kOutputTailBytes);
  }

  // Splits what was kept into the report's lines: the first few (each cut, a
  // CR before its line end dropped), and when bytes were dropped the last
  // few; all lines counted.
  void report(CheckReport* report) {
    if (tail_.size() > kOutputTailBytes) tail_.erase(0, tail_.size() - kOutputTailBytes);
    const std::size_t kept = head_.size() + tail_.size();
    report->outputLines = lineEnds_ + (total_ > 0 && last_ != '\n' ? 1 : 0);
    report->outputDropped = total_ - kept;
    report->outputCut = report->outputDropped > 0;
    const std::string& first = report->outputCut ? head_ : (head_ += tail_);
    std::vector<std::string> lines = splitLines(first);
    if (lines.size() > kShownOutputLines) lines.resize(kShownOutputLines);
    report->output = lines;
    if (report->outputCut) {
      // The tail starts inside a line: its first, partial line is left out.
      const std::size_t start = tail_.find('\n');
      std::vector<std::string> tail = start == std::string::npos
                                          ? std::vector<std::string>()
                                          : splitLines(tail_.substr(start + 1));
      if (tail.size() > kShownTailLines) tail.erase(tail.begin(), tail.end() - kShownTailLines);
      report->outputTail = tail;
    }
  }

 private:
  static std::vector<std::string> splitLines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
      std::size_t end = text.find('\n', start);
      if (end == std::string::npos) end = text.size();
      std::string line = text.substr(start, end - start);
      start = end + 1;
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (line.size() > kMaxOutputLineBytes) line.resize(kMaxOutputLineBytes);
      lines.push_back(line);
    }
    return lines;
  }

  std::string head_;
  std::string tail_;
  std::size_t total_ = 0;
  std::size_t lineEnds_ = 0;
  char last_ = '\n';
};

}  // namespace kivhost

#endif  // KIVCAM_HOST_VALIDATE_OUTPUT_CAPTURE_H
