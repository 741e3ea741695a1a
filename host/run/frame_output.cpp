// The frame table and the JSON lines of a replayed session.
#include "host/run/frame_output.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "host/report/json_output.h"
#include "host/text/text_format.h"

namespace kivhost {
namespace {

// Columns a text takes on a terminal: UTF-8 continuation bytes take none.
std::size_t displayWidth(const std::string& text) {
  return static_cast<std::size_t>(std::count_if(text.begin(), text.end(), [](char c) {
    return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  }));
}

std::string keyText(std::int32_t key) {
  if (key == kKeyLeft) return "key left (75)";
  if (key == kKeyRight) return "key right (77)";
  return "key " + std::to_string(key);
}

std::string activateText(kiv::FourCC type) {
  return "active " + fourCCText(type) +
         (type == kiv::kTypeKivCam ? " (this module's camera type)" : " (another camera type)");
}

std::string trapText(const std::vector<int>& traps) {
  std::string slots;
  for (const int slot : traps) slots += (slots.empty() ? "" : ", ") + std::to_string(slot);
  return "the frame above called slot(s) " + slots + ", outside the host contract";
}

// Text for out, handed on in pieces of 64 KiB: a session of millions of steps
// makes millions of lines, and a stream that passes each write straight to the
// system (standard output under Wine does) would make a system call of each.
class PieceWriter {
 public:
  explicit PieceWriter(std::ostream& out) : out_(out) {}
  ~PieceWriter() { flush(); }
  PieceWriter(const PieceWriter&) = delete;
  PieceWriter& operator=(const PieceWriter&) = delete;

  PieceWriter& operator<<(std::string_view text) {
    text_ += text;
    if (text_.size() >= kPieceBytes) flush();
    return *this;
  }
  PieceWriter& operator<<(char c) { return *this << std::string_view(&c, 1); }
  PieceWriter& operator<<(std::size_t n) { return *this << std::string_view(std::to_string(n)); }
  void flush() {
    out_.write(text_.data(), static_cast<std::streamsize>(text_.size()));
    text_.clear();
  }

 private:
  static constexpr std::size_t kPieceBytes = std::size_t{1} << 16;
  std::ostream& out_;
  std::string text_;
};

using Row = std::vector<std::string>;

Row frameRow(const Frame& frame) {
  Row row = {std::to_string(frame.number), escapeControlBytes(frame.object),
             frame.placed ? "placed" : "fallback"};
  for (const double value : {frame.position.x, frame.position.y, frame.position.z}) {
    row.push_back(frame.positionWritten ? roundedRealText(value) : "-");
  }
  row.push_back(frame.viewApplied ? roundedRealText(frame.viewAngle) : "-");
  row.push_back(frame.viewApplied ? roundedRealText(frame.scaled) : "-");
  row.push_back(std::to_string(frame.answer));
  return row;
}

nlohmann::ordered_json vectorJson(const kiv::Vec3& v) {
  return {v.x, v.y, v.z};
}

}  // namespace

void writeFrameTable(std::ostream& stream, const ReplayedSteps& replayed, bool legend) {
  PieceWriter out(stream);
  const Row header = {"frame", "object",           "camera", "x",     "y",
                      "z",     "view angle (rad)", "scaled", "answer"};
  // Object and camera are text, read from the left; the rest are numbers.
  const auto leftAligned = [](std::size_t column) { return column == 1 || column == 2; };
  std::vector<std::size_t> widths(header.size());
  for (std::size_t i = 0; i < header.size(); ++i) widths[i] = displayWidth(header[i]);
  // The rows are made twice, for the widths and for the lines, rather than
  // held: a session may have millions of frames.
  for (std::size_t view = 0; view < replayed.frameCount(); ++view) {
    const Row row = frameRow(replayed.frameAt(view));
    for (std::size_t i = 0; i < row.size(); ++i)
      widths[i] = std::max(widths[i], displayWidth(row[i]));
  }
  const auto writeRow = [&](const Row& row) {
    std::string line;
    for (std::size_t i = 0; i < row.size(); ++i) {
      const std::string padding(widths[i] - displayWidth(row[i]), ' ');
      if (i > 0) line += "  ";
      line += leftAligned(i) ? row[i] + padding : padding + row[i];
    }
    while (!line.empty() && line.back() == ' ') line.pop_back();
    out << line << '\n';
  };
  // Key presses and type switches are written under the object column.
  const std::string eventIndent(widths[0] + 2, ' ');
  writeRow(header);
  std::size_t placed = 0;
  const SessionSteps& steps = replayed.steps();
  for (std::size_t i = 0; i < steps.size(); ++i) {
    switch (steps.kind(i)) {
      case SessionStep::Kind::kView: {
        const Frame frame = *replayed.frame(i);
        writeRow(frameRow(frame));
        if (frame.placed) ++placed;
        if (!frame.placed && !frame.reason.empty()) out << eventIndent << frame.reason << '\n';
        if (!frame.traps.empty()) out << eventIndent << trapText(frame.traps) << '\n';
        break;
      }
      case SessionStep::Kind::kKey:
        out << eventIndent << keyText(steps[i].key) << '\n';
        break;
      case SessionStep::Kind::kActivate:
        out << eventIndent << activateText(steps[i].type) << '\n';
        break;
    }
  }
  const std::size_t frames = replayed.frameCount();
  out << frames << (frames == 1 ? " frame: " : " frames: ") << placed << " placed, "
      << frames - placed << " fallback\n";
  if (legend) out << frameTableLegend();
}

const char* frameTableLegend() {
  return "columns: x y z, the camera position written back; view angle, the object's\n"
         "angle plus the keys' turn, in radians; scaled, the reference's x / (|z| of the\n"
         "entry, truncated, + 2); both as HostApplyView received them; answer,\n"
         "CamComputeFrame's answer: HostApplyView's for a placed frame, the host's\n"
         "fallback camera's for a fallback one (whose row says why it fell back)\n";
}

void writeFrameJsonLines(std::ostream& stream, const ReplayedSteps& replayed) {
  PieceWriter out(stream);
  const SessionSteps& steps = replayed.steps();
  for (std::size_t i = 0; i < steps.size(); ++i) {
    if (steps.kind(i) != SessionStep::Kind::kView) continue;
    const Frame frame = *replayed.frame(i);
    const SessionStep step = steps[i];
    nlohmann::ordered_json row;
    row["kind"] = "frame";
    row["frame"] = frame.number;
    row["line"] = step.line > 0 ? nlohmann::ordered_json(step.line) : nullptr;
    row["object"] = frame.object;
    row["angle"] = static_cast<double>(step.angle);
    row["base"] = vectorJson(step.base);
    row["reference"] = vectorJson(step.reference);
    row["camera"] = frame.placed ? "placed" : "fallback";
    row["reason"] =
        frame.placed || frame.reason.empty() ? nullptr : nlohmann::ordered_json(frame.reason);
    row["position"] = frame.positionWritten ? vectorJson(frame.position) : nullptr;
    row["view_angle"] = frame.viewApplied ? nlohmann::ordered_json(frame.viewAngle) : nullptr;
    row["scaled"] = frame.viewApplied ? nlohmann::ordered_json(frame.scaled) : nullptr;
    row["answer"] = frame.answer;
    row["traps"] = frame.traps;
    // A name need not be UTF-8: jsonText writes it by the host's UTF-8 rule.
    out << jsonText(row) << '\n';
  }
}

}  // namespace kivhost
