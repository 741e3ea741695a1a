// The frame table and the JSON lines of a replayed session.
#include "host/run/frame_output.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/report/json_output.h"
#include "host/text/text_format.h"

namespace kivhost {
namespace {

// Text is handed to the stream in pieces of this size: a session of millions
// of steps makes millions of lines, and a stream that passes each write
// straight to the system (standard output under Wine does) would make a
// system call of each.
constexpr std::size_t kPieceBytes = std::size_t{1} << 16;

// Columns a text takes in the table, as a terminal draws it: a wide character
// (消防車) two, a combining mark none.
std::size_t tableWidth(std::string_view text) {
  return displayWidth(text);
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

const std::array<std::string_view, 9> kHeader = {
    "frame", "object", "camera", "x", "y", "z", "view angle (rad)", "scaled", "answer"};

// Object and camera are text, read from the left; the rest are numbers.
bool leftAligned(std::size_t column) {
  return column == 1 || column == 2;
}

// The held rows: a row is kRow and its cells, a line between rows kLine and
// its text; each text is its length (4 bytes) and its bytes.
constexpr char kRow = 'R';
constexpr char kLine = 'L';

void appendLength(std::string* record, std::size_t length) {
  const auto value = static_cast<std::uint32_t>(length);
  char bytes[sizeof value];
  std::memcpy(bytes, &value, sizeof value);
  record->append(bytes, sizeof value);
}

// Reads a text written by appendLength and its bytes into *text.
bool readText(SpillBuffer& rows, std::string* text) {
  std::uint32_t length = 0;
  if (!rows.read(&length, sizeof length)) return false;
  text->resize(length);
  return rows.read(text->data(), length);
}

}  // namespace

FrameTableWriter::FrameTableWriter(std::size_t memoryBytes) : rows_(memoryBytes) {
  for (std::size_t i = 0; i < kColumns; ++i) widths_[i] = tableWidth(kHeader[i]);
}

void FrameTableWriter::addLine(const std::string& text) {
  record_.clear();
  record_ += kLine;
  appendLength(&record_, text.size());
  record_ += text;
  rows_.write(record_.data(), record_.size());
}

void FrameTableWriter::add(const SessionStep& step, const Frame* frame) {
  switch (step.kind) {
    case SessionStep::Kind::kKey:
      addLine(keyText(step.key));
      return;
    case SessionStep::Kind::kActivate:
      addLine(activateText(step.type));
      return;
    case SessionStep::Kind::kView:
      break;
  }
  if (frame == nullptr) return;
  ++frames_;
  if (frame->placed) ++placed_;
  record_.clear();
  record_ += kRow;
  std::size_t column = 0;
  // Each cell as its length and its bytes; the column as wide as its widest.
  const auto cell = [&](std::string_view text) {
    appendLength(&record_, text.size());
    record_ += text;
    widths_[column] = std::max(widths_[column], text.size());  // ASCII
    ++column;
  };
  char number[kRoundedRealRoom];
  const auto integer = [&](std::int64_t value) {
    cell(std::string_view(
        number, static_cast<std::size_t>(std::to_chars(number, number + sizeof number, value).ptr -
                                         number)));
  };
  const auto real = [&](bool shown, double value) {
    cell(shown ? std::string_view(
                     number, static_cast<std::size_t>(writeRoundedReal(number, value) - number))
               : std::string_view("-"));
  };
  integer(frame->number);
  // The object's cell, escaped in place after its length.
  const std::size_t lengthAt = record_.size();
  appendLength(&record_, 0);
  appendEscapedControlBytes(&record_, frame->object);
  const std::size_t objectBytes = record_.size() - lengthAt - sizeof(std::uint32_t);
  const auto objectLength = static_cast<std::uint32_t>(objectBytes);
  std::memcpy(&record_[lengthAt], &objectLength, sizeof objectLength);
  widths_[1] = std::max(widths_[1], tableWidth(std::string_view(record_).substr(
                                        lengthAt + sizeof(std::uint32_t), objectBytes)));
  ++column;
  cell(frame->placed ? "placed" : "fallback");
  real(frame->positionWritten, frame->position.x);
  real(frame->positionWritten, frame->position.y);
  real(frame->positionWritten, frame->position.z);
  real(frame->viewApplied, frame->viewAngle);
  real(frame->viewApplied, frame->scaled);
  integer(frame->answer);
  rows_.write(record_.data(), record_.size());
  if (!frame->placed && !frame->reason.empty()) addLine(frame->reason);
  if (!frame->traps.empty()) addLine(trapText(frame->traps));
}

bool FrameTableWriter::write(std::ostream& stream, bool legend, std::string* problem) {
  rows_.finishWriting();
  std::string out;
  out.reserve(kPieceBytes + 1024);
  const auto flush = [&] {
    stream.write(out.data(), static_cast<std::streamsize>(out.size()));
    out.clear();
  };
  std::array<std::string, kColumns> cells;
  const auto writeRow = [&] {
    const std::size_t start = out.size();
    for (std::size_t i = 0; i < kColumns; ++i) {
      const std::size_t width = i == 1 ? tableWidth(cells[i]) : cells[i].size();
      const std::size_t padding = widths_[i] - width;
      if (i > 0) out += "  ";
      if (!leftAligned(i)) out.append(padding, ' ');
      out += cells[i];
      if (leftAligned(i)) out.append(padding, ' ');
    }
    while (out.size() > start && out.back() == ' ') out.pop_back();
    out += '\n';
  };
  for (std::size_t i = 0; i < kColumns; ++i) cells[i] = kHeader[i];
  writeRow();
  // Key presses, type switches and reasons are written under the object column.
  const std::string eventIndent(widths_[0] + 2, ' ');
  std::string line;
  char kind = 0;
  bool complete = true;
  while (rows_.read(&kind, 1)) {
    if (kind == kRow) {
      for (std::string& text : cells) complete = complete && readText(rows_, &text);
      if (!complete) break;
      writeRow();
    } else {
      if (!readText(rows_, &line)) {
        complete = false;
        break;
      }
      out += eventIndent;
      out += line;
      out += '\n';
    }
    if (out.size() >= kPieceBytes) flush();
  }
  if (!complete || !rows_.problem().empty()) {
    flush();
    *problem = rows_.problem().empty() ? "the frame table's rows were cut short" : rows_.problem();
    return false;
  }
  out += std::to_string(frames_);
  out += frames_ == 1 ? " frame: " : " frames: ";
  out += std::to_string(placed_);
  out += " placed, ";
  out += std::to_string(frames_ - placed_);
  out += " fallback\n";
  if (legend) out += frameTableLegend();
  flush();
  return true;
}

void writeFrameTable(std::ostream& out, const ReplayedSteps& replayed, bool legend) {
  FrameTableWriter table;
  const SessionSteps& steps = replayed.steps();
  for (std::size_t i = 0; i < steps.size(); ++i) {
    const std::optional<Frame> frame = replayed.frame(i);
    table.add(steps[i], frame ? &*frame : nullptr);
  }
  std::string problem;
  if (!table.write(out, legend, &problem))
    out << "(the rest of the table is lost: " << problem << ")\n";
}

const char* frameTableLegend() {
  return "columns: x y z, the camera position written back; view angle, the object's\n"
         "angle plus the keys' turn, in radians; scaled, the reference's x / (|z| of the\n"
         "entry, truncated, + 2); both as HostApplyView received them; answer,\n"
         "CamComputeFrame's answer: HostApplyView's for a placed frame, the host's\n"
         "fallback camera's for a fallback one (whose row says why it fell back)\n";
}

namespace {

nlohmann::ordered_json vectorJson(const kiv::Vec3& v) {
  return {v.x, v.y, v.z};
}

}  // namespace

void FrameJsonWriter::add(const SessionStep& step, const Frame* frame) {
  if (step.kind != SessionStep::Kind::kView || frame == nullptr) return;
  nlohmann::ordered_json row;
  row["kind"] = "frame";
  row["frame"] = frame->number;
  row["line"] = step.line > 0 ? nlohmann::ordered_json(step.line) : nullptr;
  row["object"] = frame->object;
  row["angle"] = static_cast<double>(step.angle);
  row["base"] = vectorJson(step.base);
  row["reference"] = vectorJson(step.reference);
  row["camera"] = frame->placed ? "placed" : "fallback";
  row["reason"] =
      frame->placed || frame->reason.empty() ? nullptr : nlohmann::ordered_json(frame->reason);
  row["position"] = frame->positionWritten ? vectorJson(frame->position) : nullptr;
  row["view_angle"] = frame->viewApplied ? nlohmann::ordered_json(frame->viewAngle) : nullptr;
  row["scaled"] = frame->viewApplied ? nlohmann::ordered_json(frame->scaled) : nullptr;
  row["answer"] = frame->answer;
  row["traps"] = frame->traps;
  // A name need not be UTF-8: jsonText writes it by the host's UTF-8 rule.
  text_ += jsonText(row);
  text_ += '\n';
  if (text_.size() >= kPieceBytes) flush();
}

void FrameJsonWriter::flush() {
  out_.write(text_.data(), static_cast<std::streamsize>(text_.size()));
  text_.clear();
}

void writeFrameJsonLines(std::ostream& out, const ReplayedSteps& replayed) {
  FrameJsonWriter lines(out);
  const SessionSteps& steps = replayed.steps();
  for (std::size_t i = 0; i < steps.size(); ++i) {
    if (steps.kind(i) != SessionStep::Kind::kView) continue;
    const std::optional<Frame> frame = replayed.frame(i);
    lines.add(steps[i], frame ? &*frame : nullptr);
  }
}

}  // namespace kivhost
