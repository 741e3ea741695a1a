#include "host/run/session.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <system_error>

#include "host/core/json_output.h"
#include "host/core/program_path.h"
#include "host/core/text_format.h"

namespace kivhost {
namespace {

// ---- Parsing ---------------------------------------------------------------------

// Reads the values of one step, in order, from the tokens after its command.
// The first fault is reported and ends the step.
class StepReader {
 public:
  StepReader(const std::vector<Token>& tokens, const std::string& file,
             std::vector<Diagnostic>* diagnostics)
      : tokens_(tokens), file_(file), diagnostics_(diagnostics) {}

  // The next token, whatever it is; null (and an error at the command) when the
  // line has no more.
  const Token* take(const std::string& expected) {
    if (next_ < tokens_.size()) return &tokens_[next_++];
    error(tokens_[0], command() + ": expected " + expected + ", but the line ends");
    return nullptr;
  }

  bool real(const std::string& expected, double* value) {
    const Token* token = take(expected + " (a decimal real)");
    if (token == nullptr) return false;
    if (token->quoted || !parseReal(token->text, value)) {
      error(*token, command() + ": expected " + expected + " (a decimal real), found " +
                        quoteForMessage(token->text));
      return false;
    }
    return true;
  }

  bool vector(const std::string& which, kiv::Vec3* value) {
    return real(which + "'s x", &value->x) && real(which + "'s y", &value->y) &&
           real(which + "'s z", &value->z);
  }

  // True when the line holds nothing after the step's values.
  bool end() {
    if (next_ >= tokens_.size()) return true;
    error(tokens_[next_], "unexpected " + quoteForMessage(tokens_[next_].text) + " after the " +
                              command() + " step's last value");
    return false;
  }

  void error(const Token& at, std::string message) {
    diagnostics_->push_back({file_, at.line, at.column, Severity::kError, std::move(message)});
  }
  void warning(const Token& at, std::string message) {
    diagnostics_->push_back({file_, at.line, at.column, Severity::kWarning, std::move(message)});
  }

 private:
  const std::string& command() const { return tokens_[0].text; }

  const std::vector<Token>& tokens_;
  const std::string& file_;
  std::vector<Diagnostic>* diagnostics_;
  std::size_t next_ = 1;
};

bool parseView(StepReader& reader, SessionStep* step) {
  const Token* name = reader.take("the object's name");
  if (name == nullptr) return false;
  step->object = name->text;
  double angle = 0.0;
  if (!reader.real("the object's angle in degrees", &angle) ||
      !reader.vector("the base vector", &step->base) ||
      !reader.vector("the reference vector", &step->reference) || !reader.end()) {
    return false;
  }
  step->angle = static_cast<float>(angle);
  const std::size_t room = kiv::kObjectNameSize - 1;
  if (step->object.size() > room) {
    reader.warning(*name, "object name of " + std::to_string(step->object.size()) +
                              " bytes: the host hands the camera only its first " +
                              std::to_string(room));
  }
  return true;
}

bool parseKey(StepReader& reader, SessionStep* step) {
  const char* expected = "left, right or a decimal key code";
  const Token* key = reader.take(expected);
  if (key == nullptr) return false;
  if (!key->quoted && key->text == "left") {
    step->key = kKeyLeft;
  } else if (!key->quoted && key->text == "right") {
    step->key = kKeyRight;
  } else if (key->quoted || !parseInteger(key->text, &step->key)) {
    reader.error(
        *key, std::string("key: expected ") + expected + ", found " + quoteForMessage(key->text));
    return false;
  }
  return reader.end();
}

bool parseActivate(StepReader& reader, SessionStep* step) {
  const char* expected = "a camera type of four bytes (such as kivc or cock)";
  const Token* type = reader.take(expected);
  if (type == nullptr) return false;
  if (type->text.size() != 4) {
    reader.error(*type, std::string("active: expected ") + expected + ", found " +
                            quoteForMessage(type->text));
    return false;
  }
  step->type = 0;
  for (const char byte : type->text) {
    step->type = (step->type << 8) | static_cast<unsigned char>(byte);
  }
  return reader.end();
}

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

void SessionSteps::push_back(const SessionStep& step) {
  std::int32_t value = 0;
  switch (step.kind) {
    case SessionStep::Kind::kView:
      value = static_cast<std::int32_t>(views_.size());
      views_.push_back(step);
      break;
    case SessionStep::Kind::kKey:
      value = step.key;
      break;
    case SessionStep::Kind::kActivate:
      value = static_cast<std::int32_t>(step.type);
      break;
  }
  packed_.push_back({step.line, step.column, value, step.kind});
}

SessionStep SessionSteps::operator[](std::size_t i) const {
  const Packed& packed = packed_[i];
  if (packed.kind == SessionStep::Kind::kView) {
    return views_[static_cast<std::size_t>(packed.value)];
  }
  SessionStep step;
  step.kind = packed.kind;
  step.line = packed.line;
  step.column = packed.column;
  if (packed.kind == SessionStep::Kind::kKey) {
    step.key = packed.value;
  } else {
    step.type = static_cast<kiv::FourCC>(packed.value);
  }
  return step;
}

void ReplayedSteps::push_back(const ReplayedStep& done) {
  steps_.push_back(done.step);
  if (done.step.kind == SessionStep::Kind::kView) frames_.push_back(done.frame);
}

void ReplayedSteps::clear() {
  steps_ = SessionSteps();
  frames_.clear();
}

const Frame* ReplayedSteps::frame(std::size_t i) const {
  const std::int64_t view = steps_.viewIndex(i);
  return view >= 0 ? &frames_[static_cast<std::size_t>(view)] : nullptr;
}

ReplayedStep ReplayedSteps::operator[](std::size_t i) const {
  ReplayedStep done;
  done.step = steps_[i];
  if (const Frame* made = frame(i)) done.frame = *made;
  return done;
}

bool Session::replayable() const {
  return notKept.errors == 0 &&
         std::none_of(diagnostics.begin(), diagnostics.end(),
                      [](const Diagnostic& d) { return d.severity == Severity::kError; });
}

Session parseSession(std::string_view text, const std::string& fileName) {
  Session session;
  session.file = fileName;
  text = withoutByteOrderMark(text);  // columns count after the mark
  // A step a line at most: room for them all at once, not a doubling vector's
  // growth, which would hold up to three times as much while it moves.
  session.steps.reserve(static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) + 1);
  std::vector<Token> tokens;
  std::vector<Diagnostic> lineFaults;
  std::vector<Diagnostic> stepFaults;
  // The first kMaxKeptFindings findings are kept, the rest only counted: a
  // session can make one a line.
  const auto keep = [&session](const Diagnostic& d) {
    if (session.diagnostics.size() < kMaxKeptFindings) {
      session.diagnostics.push_back(d);
    } else {
      (d.severity == Severity::kError ? session.notKept.errors : session.notKept.warnings) += 1;
    }
  };
  for (std::int64_t lineNumber = 1; !text.empty(); ++lineNumber) {
    const std::size_t end = text.find('\n');
    const std::string_view line = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    tokens.clear();
    lineFaults.clear();
    tokenizeLine(line, lineNumber, 1, fileName, &tokens, &lineFaults);
    const auto error = std::find_if(lineFaults.begin(), lineFaults.end(), [](const Diagnostic& d) {
      return d.severity == Severity::kError;
    });
    if (error != lineFaults.end()) {
      // A line the tokenizer could not split is not read further: its tokens
      // would only add faults that follow from the first.
      keep(*error);
      continue;
    }
    for (const Diagnostic& d : lineFaults) keep(d);
    if (tokens.empty()) continue;

    SessionStep step;
    step.line = tokens[0].line;
    step.column = tokens[0].column;
    stepFaults.clear();
    StepReader reader(tokens, fileName, &stepFaults);
    const std::string& command = tokens[0].text;
    bool known = !tokens[0].quoted;  // a command is never quoted
    bool parsed = false;
    if (known && command == "view") {
      step.kind = SessionStep::Kind::kView;
      parsed = parseView(reader, &step);
    } else if (known && command == "key") {
      step.kind = SessionStep::Kind::kKey;
      parsed = parseKey(reader, &step);
    } else if (known && command == "active") {
      step.kind = SessionStep::Kind::kActivate;
      parsed = parseActivate(reader, &step);
    } else {
      known = false;
    }
    if (!known) {
      reader.error(tokens[0],
                   "expected a step (view, key or active), found " + quoteForMessage(command));
    } else if (parsed) {
      session.steps.push_back(step);
    }
    for (const Diagnostic& d : stepFaults) keep(d);
  }
  return session;
}

bool replaySession(StandInHost& host, const Session& session, ReplayedSteps* replayed,
                   std::string* error) {
  replayed->clear();
  const auto holds = [&](SessionStep::Kind kind) {
    for (std::size_t i = 0; i < session.steps.size(); ++i) {
      if (session.steps.kind(i) == kind) return true;
    }
    return false;
  };
  if (holds(SessionStep::Kind::kView) && !host.hasCallback(kiv::kCallbackComputeFrame)) {
    *error = "the module stored no CamComputeFrame (callback slot 24), so it cannot view objects";
    return false;
  }
  if (holds(SessionStep::Kind::kKey) && !host.hasCallback(kiv::kCallbackKeyDown)) {
    *error = "the module stored no CamKeyDown (callback slot 17), so it cannot take keys";
    return false;
  }
  int frames = 0;
  replayed->steps_ = session.steps;
  for (const SessionStep& step : session.steps) {
    switch (step.kind) {
      case SessionStep::Kind::kView: {
        host.clearRecords();
        host.setObject(step.object, step.angle);
        const ViewedObject& object = host.object();
        // The module takes base and reference as const; copies keep the step
        // as written whatever it does. The result vector starts as canary
        // bytes, so that a vector left alone shows.
        const kiv::Vec3 base = step.base;
        const kiv::Vec3 reference = step.reference;
        kiv::Vec3 position;
        std::memset(&position, StandInHost::kCanaryByte, sizeof position);
        const kiv::Vec3 untouched = position;
        Frame frame;
        frame.number = ++frames;
        frame.answer = host.computeFrame(&base, &reference, &position);
        frame.object.assign(object.name, strnlen(object.name, sizeof object.name));
        frame.placed = host.callsTo(kiv::kSlotFallback).empty();
        // Whether the module wrote any byte of the vector, -0.0 and NaN payloads too.
        // NOLINTNEXTLINE(bugprone-suspicious-memory-comparison)
        frame.positionWritten = std::memcmp(&position, &untouched, sizeof position) != 0;
        frame.position = position;
        const std::vector<ServiceCall> views = host.callsTo(kiv::kSlotApplyView);
        if (!views.empty()) {
          frame.viewApplied = true;
          frame.scaled = views.back().reals[0];
          frame.viewAngle = views.back().reals[1];
        }
        frame.traps = host.trapHits();
        replayed->frames_.push_back(std::move(frame));
        break;
      }
      case SessionStep::Kind::kKey:
        // Only a frame's own calls are looked at: those of key presses would
        // pile up over millions of them.
        host.clearRecords();
        host.keyDown(step.key);
        break;
      case SessionStep::Kind::kActivate:
        host.script().activeType = step.type;
        break;
    }
  }
  return true;
}

void writeFrameTable(std::ostream& out, const ReplayedSteps& replayed) {
  const Row header = {"frame", "object",           "camera", "x",     "y",
                      "z",     "view angle (rad)", "scaled", "answer"};
  // Object and camera are text, read from the left; the rest are numbers.
  const auto leftAligned = [](std::size_t column) { return column == 1 || column == 2; };
  std::vector<std::size_t> widths(header.size());
  for (std::size_t i = 0; i < header.size(); ++i) widths[i] = displayWidth(header[i]);
  // The rows are made twice, for the widths and for the lines, rather than
  // held: a session may have millions of frames.
  for (const Frame& frame : replayed.frames()) {
    const Row row = frameRow(frame);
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
        const Frame& frame = *replayed.frame(i);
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
  const std::size_t frames = replayed.frames().size();
  out << frames << (frames == 1 ? " frame: " : " frames: ") << placed << " placed, "
      << frames - placed << " fallback\n";
  out << frameTableLegend();
}

const char* frameTableLegend() {
  return "columns: x y z, the camera position written back; view angle, the object's\n"
         "angle plus the keys' turn, in radians; scaled, the reference's x / (|z| of the\n"
         "entry, truncated, + 2); both as HostApplyView received them; answer,\n"
         "CamComputeFrame's answer: HostApplyView's for a placed frame, the host's\n"
         "fallback camera's for a fallback one (whose row says why it fell back)\n";
}

void writeFrameJsonLines(std::ostream& out, const ReplayedSteps& replayed) {
  const SessionSteps& steps = replayed.steps();
  for (std::size_t i = 0; i < steps.size(); ++i) {
    if (steps.kind(i) != SessionStep::Kind::kView) continue;
    const Frame& frame = *replayed.frame(i);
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

std::string findExamplesFolder(const std::string& programFolder) {
  namespace fs = std::filesystem;
  if (programFolder.empty()) return "";
  std::error_code error;
  const auto holdsExample = [&error](const fs::path& folder) {
    return fs::is_regular_file(folder / "modules" / "KivCam.txt", error);
  };
  fs::path folder = pathOf(programFolder).lexically_normal();
  if (folder.has_relative_path() && folder.filename().empty()) folder = folder.parent_path();
  if (holdsExample(folder)) return utf8Of(folder);
  for (;;) {
    if (holdsExample(folder / "examples")) return utf8Of(folder / "examples");
    const fs::path parent = folder.parent_path();
    if (parent.empty() || parent == folder) return "";
    folder = parent;
  }
}

}  // namespace kivhost
