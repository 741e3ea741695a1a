// Sessions: what `kivcam-host run` replays through a camera module. A session
// file holds one step a line, in the configuration file's token syntax:
//
//   # comment            ; comment too
//   view "Red Car" 30   0 0 0   1.5 0 0   # name, angle (degrees), base, reference
//   key right                              # or: key left, key 75, key 77
//   active cock                            # another camera type is the active one
//   active kivc                            # this module's type again
//
// A view is one frame: the host sets the viewed object (its name and angle)
// and calls the module's CamComputeFrame with the base and reference vectors.
// A key goes to CamKeyDown. `active` changes what HostActiveType answers.
#ifndef KIVCAM_HOST_SESSION_H
#define KIVCAM_HOST_SESSION_H

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "host/check/finding_limit.h"
#include "host/core/config_reader.h"
#include "host/core/stand_in_host.h"
#include "kivcam/interface.h"

namespace kivhost {

// The codes of the two named keys, those the camera turns by.
constexpr std::int32_t kKeyLeft = kiv::kKeyTurnLeft;
constexpr std::int32_t kKeyRight = kiv::kKeyTurnRight;

struct SessionStep {
  enum class Kind : std::uint8_t { kView, kKey, kActivate };
  Kind kind = Kind::kView;
  std::int64_t line = 0;  // of the step's first token (0: not from a file)
  std::int64_t column = 0;

  // kView. The name as written; the host hands the camera at most 47 bytes.
  std::string object;
  float angle = 0.0f;  // degrees, as the host holds an object's angle
  kiv::Vec3 base = {};
  kiv::Vec3 reference = {};
  // kKey
  std::int32_t key = 0;
  // kActivate
  kiv::FourCC type = 0;
};

// An iterator over a container whose elements are made when they are read:
// each is handed out by value, by its index.
template <typename Container, typename Value>
class ByValueIterator {
 public:
  using iterator_category = std::input_iterator_tag;
  using value_type = Value;
  using difference_type = std::ptrdiff_t;
  using pointer = void;
  using reference = Value;
  ByValueIterator(const Container* container, std::size_t at) : container_(container), at_(at) {}
  Value operator*() const { return (*container_)[at_]; }
  ByValueIterator& operator++() {
    ++at_;
    return *this;
  }
  bool operator==(const ByValueIterator& other) const { return at_ == other.at_; }
  bool operator!=(const ByValueIterator& other) const { return at_ != other.at_; }

 private:
  const Container* container_;
  std::size_t at_;
};

// The steps of a session, packed: a key press or a type switch takes 24
// bytes, a view that and its own record. Steps are handed out by value.
class SessionSteps {
 public:
  void push_back(const SessionStep& step);
  void reserve(std::size_t steps) { packed_.reserve(steps); }
  std::size_t size() const { return packed_.size(); }
  bool empty() const { return packed_.empty(); }
  SessionStep operator[](std::size_t i) const;
  SessionStep::Kind kind(std::size_t i) const { return packed_[i].kind; }
  // For a view, the index of its view among the session's views; else -1.
  std::int64_t viewIndex(std::size_t i) const {
    return packed_[i].kind == SessionStep::Kind::kView ? packed_[i].value : -1;
  }

  using const_iterator = ByValueIterator<SessionSteps, SessionStep>;
  const_iterator begin() const { return {this, 0}; }
  const_iterator end() const { return {this, packed_.size()}; }

 private:
  struct Packed {
    std::int64_t line;
    std::int64_t column;
    std::int32_t value;  // the key code, the camera type, or the view's index in views_
    SessionStep::Kind kind;
  };
  std::vector<Packed> packed_;
  std::vector<SessionStep> views_;
};

struct Session {
  std::string file;
  SessionSteps steps;
  std::vector<Diagnostic> diagnostics;  // errors and warnings, in file order
  // Those past the first kMaxKeptFindings: counted, not kept.
  FindingsNotKept notKept;

  // True when no diagnostic is an error: only then may the session be replayed.
  bool replayable() const;
};

// Parses a whole session file. Never fails: every fault becomes an error
// diagnostic at the token it concerns (a value missing at the end of a line is
// reported at the step's first token), and the line is left out of the steps.
// The first kMaxKeptFindings diagnostics are kept, the rest counted.
Session parseSession(std::string_view text, const std::string& fileName);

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

// An aligned table with one row per frame; key presses, type switches and why
// a frame fell back as lines of their own between the rows; a closing count of
// the frames, then the legend of the columns.
void writeFrameTable(std::ostream& out, const ReplayedSteps& replayed);
// What the table's columns hold, a few lines each ending with '\n'.
const char* frameTableLegend();
// One JSON object per frame, one per line, with its keys always in this order:
// kind ("frame"), frame, line (null for a step not from a file), object, angle,
// base, reference, camera ("placed" or "fallback"), reason (null for a placed
// frame), position, view_angle, scaled, answer, traps. Reals are JSON numbers
// that read back to the same double; a real that is not finite is null, and so
// is a value the frame did not produce.
void writeFrameJsonLines(std::ostream& out, const ReplayedSteps& replayed);

// The folder of the bundled example, for a program in programFolder: that
// folder itself when it holds modules/KivCam.txt (the release archive), else the
// first examples/ with modules/KivCam.txt found in it or a folder above it (the
// build tree). "" when there is none.
std::string findExamplesFolder(const std::string& programFolder);

}  // namespace kivhost

#endif  // KIVCAM_HOST_SESSION_H
