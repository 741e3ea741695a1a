// The session file's reader: one step a line, every fault at its token.
#include "host/run/session.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <utility>

#include "host/config/entry_reader.h"
#include "host/report/diagnostic_output.h"
#include "host/text/numbers.h"
#include "host/text/text_format.h"

namespace kivhost {
namespace {

// ---- Parsing ---------------------------------------------------------------------

// Reads the values of one step, in order, from the tokens after its command.
// The first fault is reported and ends the step.
class StepReader {
 public:
  StepReader(const std::vector<Token>& tokens, const std::string& file,
             std::vector<Diagnostic>* diagnostics)
      : tokens_(tokens), file_(file), diagnostics_(diagnostics), command_(tokens[0].text) {}

  // Reads the line as the step named so (the step a slip was meant to be).
  void readAs(std::string command) { command_ = std::move(command); }

  // The next token, whatever it is; null (and an error where the line ends,
  // where the value goes) when the line has no more. The words of what was
  // expected are joined only for a message: a session of millions of lines
  // makes none.
  const Token* take(std::string_view what, std::string_view part = {}, std::string_view kind = {}) {
    if (next_ < tokens_.size()) return &tokens_[next_++];
    const Token& last = tokens_.back();
    Token end;
    end.line = last.line;
    end.column = last.column + static_cast<std::int64_t>(last.length);
    end.length = 1;
    report(end, RuleId::kStepValueMissing,
           command() + ": expected " + joined(what, part, kind) + ", but the line ends");
    return nullptr;
  }

  bool real(std::string_view what, std::string_view part, double* value) {
    const Token* token = take(what, part, " (a decimal real)");
    if (token == nullptr) return false;
    if (token->quoted || !parseReal(token->text, value)) {
      std::string replacement;
      const std::string hint = token->quoted ? std::string() : commaHint(token->text, &replacement);
      Diagnostic& d =
          report(*token, replacement.empty() ? RuleId::kMalformedReal : RuleId::kCommaInReal,
                 command() + ": expected " + joined(what, part, " (a decimal real)") + ", found " +
                     quoteForMessage(token->text) + hint);
      if (!replacement.empty()) {
        d.fixIts.push_back({token->line, token->column, token->length, replacement});
      }
      return false;
    }
    return true;
  }

  // A real that the host hands the camera as a float: one beyond a float's
  // range would reach it as an infinity.
  bool floatReal(std::string_view expected, float* value) {
    double wide = 0.0;
    if (!real(expected, {}, &wide)) return false;
    *value = static_cast<float>(wide);
    if (std::isfinite(*value)) return true;
    const Token& token = tokens_[next_ - 1];
    report(token, RuleId::kFloatOutOfRange,
           command() + ": " + std::string(expected) + " " + quoteForMessage(token.text) +
               " is beyond what a float holds (at most 3.4e38 either way)");
    return false;
  }

  bool vector(std::string_view which, kiv::Vec3* value) {
    return real(which, "'s x", &value->x) && real(which, "'s y", &value->y) &&
           real(which, "'s z", &value->z);
  }

  // True when the line holds nothing after the step's values.
  bool end() {
    if (next_ >= tokens_.size()) return true;
    report(tokens_[next_], RuleId::kStepExtraValue,
           "unexpected " + quoteForMessage(tokens_[next_].text) + " after the " + command() +
               " step's last value");
    return false;
  }

  // A finding of rule at the token.
  Diagnostic& report(const Token& at, RuleId rule, std::string message) {
    diagnostics_->push_back({file_, at.line, at.column, rule, std::move(message)});
    diagnostics_->back().length = at.length > 0 ? at.length : 1;
    return diagnostics_->back();
  }

 private:
  const std::string& command() const { return command_; }
  static std::string joined(std::string_view a, std::string_view b, std::string_view c) {
    std::string text(a);
    text += b;
    text += c;
    return text;
  }

  const std::vector<Token>& tokens_;
  const std::string& file_;
  std::vector<Diagnostic>* diagnostics_;
  std::size_t next_ = 1;
  std::string command_;  // the step's name, as messages give it
};

bool parseView(StepReader& reader, SessionStep* step) {
  const Token* name = reader.take("the object's name");
  if (name == nullptr) return false;
  step->object = name->text;
  if (!reader.floatReal("the object's angle in degrees", &step->angle) ||
      !reader.vector("the base vector", &step->base) ||
      !reader.vector("the reference vector", &step->reference) || !reader.end()) {
    return false;
  }
  const std::size_t room = kiv::kObjectNameSize - 1;
  if (step->object.size() > room) {
    reader.report(*name, RuleId::kNameCut,
                  "object name of " + std::to_string(step->object.size()) +
                      " bytes: the host hands the camera only its first " + std::to_string(room));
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
    reader.report(
        *key, RuleId::kMalformedKey,
        std::string("key: expected ") + expected + ", found " + quoteForMessage(key->text));
    return false;
  }
  return reader.end();
}

bool parseActivate(StepReader& reader, SessionStep* step) {
  const char* expected = "a camera type of four bytes (such as kivc or cock)";
  const Token* type = reader.take(expected);
  if (type == nullptr) return false;
  if (type->text.size() != 4) {
    reader.report(
        *type, RuleId::kMalformedCameraType,
        std::string("active: expected ") + expected + ", found " + quoteForMessage(type->text));
    return false;
  }
  step->type = fourCCOf(type->text);
  return reader.end();
}

// A line that starts with no step: the step meant, when one is near
// (veiw, View, kye), with its fix-it; that step's index in kSteps, or
// kSteps.size().
const std::vector<std::string_view> kSteps = {"view", "key", "active"};

std::size_t reportUnknownStep(StepReader& reader, const Token& command) {
  const std::size_t meant =
      command.quoted ? kSteps.size() : nearestName(asciiLower(command.text), kSteps, 2);
  const bool near = meant < kSteps.size() && command.text.size() > 1;
  Diagnostic& d = reader.report(
      command, RuleId::kUnknownStep,
      "expected a step (view, key or active), found " + quoteForMessage(command.text) +
          (near ? "; did you mean " + std::string(kSteps[meant]) + "?" : std::string()));
  if (!near) return kSteps.size();
  d.fixIts.push_back({command.line, command.column, command.length, std::string(kSteps[meant])});
  return meant;
}

}  // namespace

bool Session::replayable() const {
  return notKept.errors == 0 &&
         std::none_of(diagnostics.begin(), diagnostics.end(),
                      [](const Diagnostic& d) { return d.severity == Severity::kError; });
}

SessionReader::SessionReader(const std::string& fileName, StepHandler onStep)
    : onStep_(std::move(onStep)) {
  session_.file = fileName;
}

void SessionReader::keep(const Diagnostic& d) {
  // Each finding with its source line and caret, made while the line is at
  // hand.
  if (d.severity == Severity::kError) errorSeen_ = true;
  Diagnostic shown = d;
  showAtLine(line_, &shown);
  findings_.add(std::move(shown));
}

void SessionReader::feed(std::string_view piece) {
  if (stopped_) return;
  if (piece.size() > kMaxReadBytes - bytesFed_) {
    line_ = std::string_view();
    keep({session_.file, lineNumber_, 1, RuleId::kSessionTooLarge,
          "the session is more than " + std::to_string(kMaxReadBytes >> 20) +
              " MiB, the most kivcam-host reads: nothing from here on is read"});
    stopped_ = true;
    return;
  }
  bytesFed_ += piece.size();
  while (!piece.empty()) {
    const std::size_t end = piece.find('\n');
    const std::string_view part = piece.substr(0, end);
    const bool complete = end != std::string_view::npos;
    piece.remove_prefix(complete ? end + 1 : piece.size());
    if (!overlong_ && pending_.size() + part.size() > kMaxSessionLineBytes) {
      // The line up to the byte past the limit, for the finding's excerpt.
      pending_.append(part.substr(0, kMaxSessionLineBytes + 1 - pending_.size()));
      line_ = pending_;
      keep({session_.file, lineNumber_, static_cast<std::int64_t>(kMaxSessionLineBytes) + 1,
            RuleId::kSessionLineTooLong,
            "line longer than " + std::to_string(kMaxSessionLineBytes) +
                " bytes, far more than a step takes: it is not read"});
      overlong_ = true;
      pending_.clear();
      pending_.shrink_to_fit();
    }
    if (!complete) {
      if (!overlong_) pending_.append(part);
      return;
    }
    if (!overlong_) {
      if (pending_.empty()) {
        readLine(part);
      } else {
        pending_.append(part);
        readLine(pending_);
        pending_.clear();
      }
    }
    overlong_ = false;
    ++lineNumber_;
  }
}

Session SessionReader::finish() {
  if (!stopped_ && !overlong_ && !pending_.empty()) readLine(pending_);
  pending_.clear();
  overlong_ = false;
  stopped_ = true;
  session_.diagnostics = findings_.take();
  session_.notKept = findings_.notKept();
  return std::move(session_);
}

void SessionReader::readLine(std::string_view line) {
  if (lineNumber_ == 1) line = withoutByteOrderMark(line);  // columns count after the mark
  line_ = line;
  const std::string& fileName = session_.file;
  tokens_.clear();
  lineFaults_.clear();
  tokenizeLine(line, lineNumber_, 1, fileName, &tokens_, &lineFaults_);
  const auto error = std::find_if(lineFaults_.begin(), lineFaults_.end(), [](const Diagnostic& d) {
    return d.severity == Severity::kError;
  });
  if (error != lineFaults_.end()) {
    // A line the tokenizer could not split is not read further: its tokens
    // would only add faults that follow from the first.
    keep(*error);
    return;
  }
  for (const Diagnostic& d : lineFaults_) keep(d);
  if (tokens_.empty()) return;

  SessionStep step;
  step.line = tokens_[0].line;
  step.column = tokens_[0].column;
  stepFaults_.clear();
  StepReader reader(tokens_, fileName, &stepFaults_);
  const std::string& command = tokens_[0].text;
  bool known = !tokens_[0].quoted;  // a command is never quoted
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
    // The rest of the line is read as the step meant, for its own faults;
    // the line is no step.
    const std::size_t meant = reportUnknownStep(reader, tokens_[0]);
    SessionStep ignored;
    reader.readAs(meant < kSteps.size() ? std::string(kSteps[meant]) : std::string());
    if (meant == 0) parseView(reader, &ignored);
    if (meant == 1) parseKey(reader, &ignored);
    if (meant == 2) parseActivate(reader, &ignored);
  }
  if (known && parsed) {
    StepCounts& counts = session_.counts;
    ++(step.kind == SessionStep::Kind::kView  ? counts.views
       : step.kind == SessionStep::Kind::kKey ? counts.keys
                                              : counts.activations);
    if (onStep_) {
      if (!errorSeen_) onStep_(step);
    } else {
      session_.steps.push_back(step);
    }
  }
  for (const Diagnostic& d : stepFaults_) keep(d);
}

Session parseSession(std::string_view text, const std::string& fileName) {
  SessionReader reader(fileName);
  reader.feed(text);
  return reader.finish();
}

bool readSessionFile(const std::string& path, Session* session, std::string* problem,
                     SessionReader::StepHandler onStep) {
  SessionReader reader(path, std::move(onStep));
  if (!readRegularFileInPieces(
          path, [&reader](std::string_view piece) { reader.feed(piece); }, problem)) {
    return false;
  }
  *session = reader.finish();
  return true;
}

}  // namespace kivhost
