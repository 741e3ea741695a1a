// The replay of a session through a camera module: each view a frame, each key
// a key press, each `active` a change of what HostActiveType answers; and what
// the host saw of every frame.
#ifndef KIVCAM_HOST_RUN_SESSION_REPLAY_H
#define KIVCAM_HOST_RUN_SESSION_REPLAY_H

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "host/module/stand_in_host.h"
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

// What takes the steps as they are replayed: the frame table, the JSON lines,
// the steps kept for a page.
class ReplaySink {
 public:
  virtual ~ReplaySink() = default;
  // One step, with the frame it made for a view (null for any other step).
  virtual void add(const SessionStep& step, const Frame* frame) = 0;
};

// Replays steps one at a time, as they are read, through a module that host
// has initialised: what is kept between steps is the module's state and the
// count of frames.
class StepReplayer {
 public:
  explicit StepReplayer(StandInHost& host) : host_(host) {}
  // Replays step; for a view, fills *frame (with no reason: that is the
  // explainer's) and answers true.
  bool replay(const SessionStep& step, Frame* frame);

 private:
  StandInHost& host_;
  int frames_ = 0;
};

// Whether the module that host initialised can replay a session of these
// steps: false, with *problem set, when it stored no callback for a kind of
// step there.
bool canReplay(const StandInHost& host, const StepCounts& counts, std::string* problem);

// The steps of a session as replayed, packed as SessionSteps are, with a
// frame for each view only: 56 bytes a frame, and what is seldom there (the
// traps, a name the host handed otherwise than written) apart. The reasons of
// fallback frames are not held: they are asked of explain when a frame is
// handed out. Steps and frames are handed out by value.
class ReplayedSteps : public ReplaySink {
 public:
  void push_back(const ReplayedStep& done);
  void add(const SessionStep& step, const Frame* frame) override;
  void clear();
  std::size_t size() const { return steps_.size(); }
  bool empty() const { return steps_.empty(); }
  ReplayedStep operator[](std::size_t i) const;
  const SessionSteps& steps() const { return steps_; }
  // The frame of step i, or nothing when it is no view.
  std::optional<Frame> frame(std::size_t i) const;
  // The frames of the views, in order.
  std::size_t frameCount() const { return frames_.size(); }
  Frame frameAt(std::size_t view) const;
  // Says why a frame fell back, from the object's name the host handed: asked
  // for each fallback frame handed out that holds no reason of its own.
  void explainFallbacks(std::function<std::string(const std::string& object)> explain) {
    explain_ = std::move(explain);
  }

  using const_iterator = ByValueIterator<ReplayedSteps, ReplayedStep>;
  const_iterator begin() const { return {this, 0}; }
  const_iterator end() const { return {this, steps_.size()}; }

 private:
  friend bool replaySession(StandInHost& host, Session session, ReplayedSteps* replayed,
                            std::string* problem);
  void addFrame(const Frame& frame);

  struct PackedFrame {
    kiv::Vec3 position;
    double scaled;
    double viewAngle;
    std::int32_t number;
    std::int32_t answer;
    bool placed;
    bool positionWritten;
    bool viewApplied;
  };
  SessionSteps steps_;
  std::deque<PackedFrame> frames_;
  // By frame index: what few frames have.
  std::unordered_map<std::size_t, std::string> objects_;  // the name handed, when not as written
  std::unordered_map<std::size_t, std::vector<int>> traps_;
  std::unordered_map<std::size_t, std::string> reasons_;  // a reason given with the frame
  std::function<std::string(const std::string&)> explain_;
};

// Replays every step of a replayable session held whole through a module that
// host has initialised. Fails, replaying nothing, with *problem set when the
// module stored no callback for a kind of step the session holds. The
// session's steps are moved into *replayed, not copied.
bool replaySession(StandInHost& host, Session session, ReplayedSteps* replayed,
                   std::string* problem);

}  // namespace kivhost

#endif  // KIVCAM_HOST_RUN_SESSION_REPLAY_H
