// The replay of a session through a camera module: each view a frame, each key
// a key press, each `active` a change of what HostActiveType answers; and what
// the host saw of every frame.
#ifndef KIVCAM_HOST_RUN_SESSION_REPLAY_H
#define KIVCAM_HOST_RUN_SESSION_REPLAY_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "host/core/stand_in_host.h"
#include "host/run/session.h"
#include "host/run/session_steps.h"
#include "kivcam/interface.h"

namespace kivhost {

// What the host saw during one frame.
struct Frame {
  int number = 0;       // from 1, counting views only
  std::string object;   // the name as the host handed it (at most 47 bytes)
  bool placed = false;  // false: the module called HostFallback
  // The result vector after CamComputeFrame; positionWritten is false when the
  // module left it as the host gave it.
  bool positionWritten = false;
  kiv::Vec3 position = {};
  // The two values HostApplyView received (radians for the view angle), when
  // the module called it.
  bool viewApplied = false;
  double scaled = 0.0;
  double viewAngle = 0.0;
  std::int32_t answer = 0;  // CamComputeFrame's answer
  std::vector<int> traps;   // slots outside the contract the module called
  std::string reason;       // a fallback frame: why, in words ("" when not told)
};

// One step as replayed: the step, and for a view the frame it made.
struct ReplayedStep {
  SessionStep step;
  Frame frame;
};

// The steps of a session as replayed, packed as SessionSteps are, with a
// frame for each view only. Steps are handed out by value; the frames are
// held in place.
class ReplayedSteps {
 public:
  void push_back(const ReplayedStep& done);
  void clear();
  std::size_t size() const { return steps_.size(); }
  bool empty() const { return steps_.empty(); }
  ReplayedStep operator[](std::size_t i) const;
  const SessionSteps& steps() const { return steps_; }
  // The frame of step i, or null when it is no view.
  const Frame* frame(std::size_t i) const;
  // The frames of the views, in order.
  std::vector<Frame>& frames() { return frames_; }
  const std::vector<Frame>& frames() const { return frames_; }

  using const_iterator = ByValueIterator<ReplayedSteps, ReplayedStep>;
  const_iterator begin() const { return {this, 0}; }
  const_iterator end() const { return {this, steps_.size()}; }

 private:
  friend bool replaySession(StandInHost& host, const Session& session, ReplayedSteps* replayed,
                            std::string* error);
  SessionSteps steps_;
  std::vector<Frame> frames_;
};

// Replays every step of a replayable session through a module that host has
// initialised. Fails, replaying nothing, with *error set when the module
// stored no callback for a kind of step the session holds.
bool replaySession(StandInHost& host, const Session& session, ReplayedSteps* replayed,
                   std::string* error);

}  // namespace kivhost

#endif  // KIVCAM_HOST_RUN_SESSION_REPLAY_H
