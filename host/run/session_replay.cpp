// The replay of a session's steps through the module, frame by frame.
#include "host/run/session_replay.h"

#include <cstring>
#include <string>
#include <utility>

namespace kivhost {

namespace {

// The name the host hands the camera of an object named name: its first
// kObjectNameSize - 1 bytes, up to a zero byte.
std::string handedName(const std::string& name) {
  // A name of 60 bytes is cut to 47 here, which leaves room for the closing zero byte in the
  // array.
  const std::string cut = name.substr(0, kiv::kObjectNameSize - 1);
  // With no zero byte, find gives npos and substr keeps the whole cut.
  return cut.substr(0, cut.find('\0'));
}

}  // namespace

// Packs a frame under the next free index, which has to equal the view index steps_ gives its
// step. The rare parts go into maps under the same index, where frameAt looks them up.
void ReplayedSteps::addFrame(const Frame& frame) {
  const std::size_t index = frames_.size();
  frames_.push_back({frame.position, frame.scaled, frame.viewAngle, frame.number, frame.answer,
                     frame.placed, frame.positionWritten, frame.viewApplied});
  // A name is kept only when it differs from the one frameAt can work out from the step. The bound
  // keeps viewObject from being asked for a view whose step has not been added.
  if (index < steps_.viewCount() && frame.object != handedName(steps_.viewObject(index))) {
    objects_[index] = frame.object;
  }
  if (!frame.traps.empty()) traps_[index] = frame.traps;
  if (!frame.reason.empty()) reasons_[index] = frame.reason;
}

// The step goes in first, because addFrame looks up the view's written name in steps_.
void ReplayedSteps::push_back(const ReplayedStep& done) {
  steps_.push_back(done.step);
  if (done.step.kind == SessionStep::Kind::kView) addFrame(done.frame);
}

// A view has to come with its frame: without it, later frames would land one index early and
// answer for the wrong views.
void ReplayedSteps::add(const SessionStep& step, const Frame* frame) {
  steps_.push_back(step);
  if (frame != nullptr) addFrame(*frame);
}

// Assigning a fresh object also drops the explainer, so explainFallbacks has to be called after
// replaySession, which clears first.
void ReplayedSteps::clear() {
  *this = ReplayedSteps();
}

// Rebuilds the full frame from its packed part and the maps; view must be below frameCount(), as
// nothing here checks it.
Frame ReplayedSteps::frameAt(std::size_t view) const {
  const PackedFrame& packed = frames_[view];
  Frame frame;
  frame.number = packed.number;
  frame.placed = packed.placed;
  frame.positionWritten = packed.positionWritten;
  frame.position = packed.position;
  frame.viewApplied = packed.viewApplied;
  frame.scaled = packed.scaled;
  frame.viewAngle = packed.viewAngle;
  frame.answer = packed.answer;
  const auto object = objects_.find(view);
  frame.object = object != objects_.end() ? object->second : handedName(steps_.viewObject(view));
  const auto traps = traps_.find(view);
  if (traps != traps_.end()) frame.traps = traps->second;
  const auto reason = reasons_.find(view);
  // A reason stored with the frame wins over the explainer, whose answer is not kept: it is asked
  // again each time the frame is handed out.
  if (reason != reasons_.end()) {
    frame.reason = reason->second;
  } else if (!frame.placed && explain_) {
    frame.reason = explain_(frame.object);
  }
  return frame;
}

// Turns a step's index into a view's. For the steps key, view, key, view, step 3 is view 1, and
// step 2 has no frame.
std::optional<Frame> ReplayedSteps::frame(std::size_t i) const {
  const std::int64_t view = steps_.viewIndex(i);
  if (view < 0) return std::nullopt;
  return frameAt(static_cast<std::size_t>(view));
}

ReplayedStep ReplayedSteps::operator[](std::size_t i) const {
  ReplayedStep done;
  done.step = steps_[i];
  if (const std::optional<Frame> made = frame(i)) done.frame = *made;
  return done;
}

bool canReplay(const StandInHost& host, const StepCounts& counts, std::string* problem) {
  // A missing callback matters only when the session has a step that needs it; type switches need
  // none.
  if (counts.views > 0 && !host.hasCallback(kiv::kCallbackComputeFrame)) {
    *problem = std::string("the module stored no ") + callbackCallName(kiv::kCallbackComputeFrame) +
               ", so it cannot view objects";
    return false;
  }
  if (counts.keys > 0 && !host.hasCallback(kiv::kCallbackKeyDown)) {
    *problem = std::string("the module stored no ") + callbackCallName(kiv::kCallbackKeyDown) +
               ", so it cannot take keys";
    return false;
  }
  return true;
}

bool StepReplayer::replay(const SessionStep& step, Frame* frame) {
  switch (step.kind) {
    case SessionStep::Kind::kView: {
      host_.setObject(step.object, step.angle);
      // The name is read back from the host, not from the step, so that the frame shows what was
      // really handed over.
      const ViewedObject& object = host_.object();
      // The module takes base and reference as const; copies keep the step
      // as written whatever it does. The result vector starts as canary
      // bytes, so that a vector left alone shows.
      const kiv::Vec3 base = step.base;
      const kiv::Vec3 reference = step.reference;
      kiv::Vec3 position;
      std::memset(&position, StandInHost::kCanaryByte, sizeof position);
      // Kept to compare with after the call: any byte that differs shows that the module wrote.
      const kiv::Vec3 untouched = position;
      *frame = Frame();
      frame->number = ++frames_;
      const CallEffects& effects = host_.computeFrame(&base, &reference, &position);
      frame->answer = effects.answer;
      // strnlen stops at the array's end, so a name that fills it without a zero byte is still
      // read within bounds.
      frame->object.assign(object.name, strnlen(object.name, sizeof object.name));
      frame->placed = effects.last(kiv::kSlotFallback) == nullptr;
      // Whether the module wrote any byte of the vector, -0.0 and NaN payloads too.
      // NOLINTNEXTLINE(bugprone-suspicious-memory-comparison)
      frame->positionWritten = std::memcmp(&position, &untouched, sizeof position) != 0;
      frame->position = position;
      if (const ServiceCall* view = effects.last(kiv::kSlotApplyView)) {
        frame->viewApplied = true;
        frame->scaled = view->reals[0];
        frame->viewAngle = view->reals[1];
      }
      frame->traps = effects.traps;
      return true;
    }
    case SessionStep::Kind::kKey:
      host_.keyDown(step.key);  // what a key press causes is not shown
      return false;
    case SessionStep::Kind::kActivate:
      // Holds for the steps after this one, until another such step changes it.
      host_.script().activeType = step.type;
      return false;
  }
  return false;
}

bool replaySession(StandInHost& host, Session session, ReplayedSteps* replayed,
                   std::string* problem) {
  // Cleared before the check, so a refused session leaves *replayed empty.
  replayed->clear();
  StepCounts counts;
  for (std::size_t i = 0; i < session.steps.size(); ++i) {
    const SessionStep::Kind kind = session.steps.kind(i);
    ++(kind == SessionStep::Kind::kView  ? counts.views
       : kind == SessionStep::Kind::kKey ? counts.keys
                                         : counts.activations);
  }
  if (!canReplay(host, counts, problem)) return false;
  // Moved in before the replay, not after, since addFrame needs the steps to compare names.
  replayed->steps_ = std::move(session.steps);
  StepReplayer replayer(host);
  Frame frame;
  // addFrame touches only the frames and the maps, so steps_ can be walked while frames are added.
  for (const SessionStep& step : replayed->steps_) {
    if (replayer.replay(step, &frame)) replayed->addFrame(frame);
  }
  return true;
}

}  // namespace kivhost
