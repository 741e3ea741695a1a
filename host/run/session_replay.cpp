// The replay of a session's steps through the module, frame by frame.
#include "host/run/session_replay.h"

#include <cstring>
#include <string>
#include <utility>

namespace kivhost {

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
    *error = std::string("the module stored no ") + callbackCallName(kiv::kCallbackComputeFrame) +
             ", so it cannot view objects";
    return false;
  }
  if (holds(SessionStep::Kind::kKey) && !host.hasCallback(kiv::kCallbackKeyDown)) {
    *error = std::string("the module stored no ") + callbackCallName(kiv::kCallbackKeyDown) +
             ", so it cannot take keys";
    return false;
  }
  int frames = 0;
  replayed->steps_ = session.steps;
  for (const SessionStep& step : session.steps) {
    switch (step.kind) {
      case SessionStep::Kind::kView: {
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
        const CallEffects& effects = host.computeFrame(&base, &reference, &position);
        frame.answer = effects.answer;
        frame.object.assign(object.name, strnlen(object.name, sizeof object.name));
        frame.placed = effects.last(kiv::kSlotFallback) == nullptr;
        // Whether the module wrote any byte of the vector, -0.0 and NaN payloads too.
        // NOLINTNEXTLINE(bugprone-suspicious-memory-comparison)
        frame.positionWritten = std::memcmp(&position, &untouched, sizeof position) != 0;
        frame.position = position;
        if (const ServiceCall* view = effects.last(kiv::kSlotApplyView)) {
          frame.viewApplied = true;
          frame.scaled = view->reals[0];
          frame.viewAngle = view->reals[1];
        }
        frame.traps = effects.traps;
        replayed->frames_.push_back(std::move(frame));
        break;
      }
      case SessionStep::Kind::kKey:
        host.keyDown(step.key);  // what a key press causes is not shown
        break;
      case SessionStep::Kind::kActivate:
        host.script().activeType = step.type;
        break;
    }
  }
  return true;
}

}  // namespace kivhost
