// What `kivcam-host run` writes of a replayed session: the frame table for a
// terminal, or one JSON object a frame. Both take the steps as they are
// replayed, so that a session of any length costs no more memory than one.
#ifndef KIVCAM_HOST_RUN_FRAME_OUTPUT_H
#define KIVCAM_HOST_RUN_FRAME_OUTPUT_H

#include <array>
#include <cstddef>
#include <cstdint>
#include <ostream>
#include <string>

#include "host/run/session_replay.h"
#include "host/text/spill_buffer.h"

namespace kivhost {

// The frame table: an aligned table with one row per frame; key presses, type
// switches and why a frame fell back as lines of their own between the rows; a
// closing count of the frames; then, when asked, the legend of the columns.
// Its columns are as wide as their widest cell, known only once every step
// has been added: the rows are made as the steps come, held in a spill buffer
// (memory for a short session, a temporary file past a megabyte), and written
// once the last step is in.
class FrameTableWriter : public ReplaySink {
 public:
  // memoryBytes: how much of the rows is held in memory before a file.
  explicit FrameTableWriter(std::size_t memoryBytes = SpillBuffer::kMemoryBytes);
  void add(const SessionStep& step, const Frame* frame) override;
  // Writes the table; false with *problem set when its rows cannot be read
  // back from the temporary file. Once.
  bool write(std::ostream& out, bool legend, std::string* problem);

 private:
  static constexpr std::size_t kColumns = 9;
  void addLine(const std::string& text);

  std::array<std::size_t, kColumns> widths_{};
  std::uint64_t frames_ = 0;
  std::uint64_t placed_ = 0;
  SpillBuffer rows_;
  std::string record_;  // the row being made
};

// The table of the steps replayed, written with FrameTableWriter.
void writeFrameTable(std::ostream& out, const ReplayedSteps& replayed, bool legend);
// What the table's columns hold, a few lines each ending with '\n'.
const char* frameTableLegend();

// One JSON object per frame, one per line, with its keys always in this order:
// kind ("frame"), frame, line (null for a step not from a file), object, angle,
// base, reference, camera ("placed" or "fallback"), reason (null for a placed
// frame), position, view_angle, scaled, answer, traps. Reals are JSON numbers
// that read back to the same double; a real that is not finite is null, and so
// is a value the frame did not produce. Each line is written as its step
// comes, handed to the stream in pieces of 64 KiB.
class FrameJsonWriter : public ReplaySink {
 public:
  explicit FrameJsonWriter(std::ostream& out) : out_(out) {}
  ~FrameJsonWriter() override { flush(); }
  FrameJsonWriter(const FrameJsonWriter&) = delete;
  FrameJsonWriter& operator=(const FrameJsonWriter&) = delete;
  void add(const SessionStep& step, const Frame* frame) override;
  void flush();

 private:
  std::ostream& out_;
  std::string text_;
};

// The JSON lines of the steps replayed, written with FrameJsonWriter.
void writeFrameJsonLines(std::ostream& out, const ReplayedSteps& replayed);

}  // namespace kivhost

#endif  // KIVCAM_HOST_RUN_FRAME_OUTPUT_H
