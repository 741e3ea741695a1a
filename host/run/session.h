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
#ifndef KIVCAM_HOST_RUN_SESSION_H
#define KIVCAM_HOST_RUN_SESSION_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "host/config/config_syntax.h"
#include "host/report/diagnostic.h"
#include "host/run/session_steps.h"
#include "host/text/text_file.h"

namespace kivhost {

// How many steps of each kind a session holds.
struct StepCounts {
  std::uint64_t views = 0;
  std::uint64_t keys = 0;
  std::uint64_t activations = 0;
  bool operator==(const StepCounts& other) const {
    return views == other.views && keys == other.keys && activations == other.activations;
  }
  bool operator!=(const StepCounts& other) const { return !(*this == other); }
};

struct Session {
  std::string file;
  SessionSteps steps;                   // empty when the reader handed its steps on
  StepCounts counts;                    // of every step read, kept or handed on
  std::vector<Diagnostic> diagnostics;  // errors and warnings, in file order
  // Those past the first kMaxKeptFindings: counted, not kept.
  FindingsNotKept notKept;

  // True when no diagnostic is an error: only then may the session be replayed.
  bool replayable() const;
};

// The longest line a session may have, its end of line aside: a step has at
// most nine values, which take far fewer bytes. A longer line is an error at
// the byte past the limit, and is passed over unread.
constexpr std::size_t kMaxSessionLineBytes = std::size_t{1} << 16;

// Reads a session a piece at a time, a step a line: what it keeps is the steps
// and the findings, and the line being read (at most kMaxSessionLineBytes).
// Never fails: every fault becomes an error diagnostic at the token it
// concerns (a value missing at the end of a line is reported where the line
// ends), and the line is left out of the steps. Each diagnostic holds its
// excerpt (Diagnostic::excerpt). The first kMaxKeptFindings diagnostics are
// kept, the rest counted. After more than kMaxReadBytes of input, an error
// says so and the rest is not read.
//
// Given a step handler, the reader keeps no steps: it hands each to the
// handler as its line is read (none after the first error: a session with
// errors is not to be replayed), and a session of any length costs a line.
class SessionReader {
 public:
  using StepHandler = std::function<void(const SessionStep&)>;
  explicit SessionReader(const std::string& fileName, StepHandler onStep = {});
  // The next bytes of the session, cut anywhere.
  void feed(std::string_view piece);
  // The session read, once the last piece was fed.
  Session finish();

 private:
  void readLine(std::string_view line);
  void keep(const Diagnostic& d);

  Session session_;
  StepHandler onStep_;
  // The first kMaxKeptFindings findings are kept, the rest only counted: a
  // session can make one a line (and no more, in file order).
  FindingSink findings_{FindingLimit{std::numeric_limits<int>::max()}};
  std::int64_t lineNumber_ = 1;
  std::uint64_t bytesFed_ = 0;
  bool stopped_ = false;
  bool errorSeen_ = false;
  std::string pending_;    // the start of a line cut by a piece's end
  bool overlong_ = false;  // the line being passed over is past the limit
  std::string_view line_;  // the line the findings being kept are on
  std::vector<Token> tokens_;
  std::vector<Diagnostic> lineFaults_;
  std::vector<Diagnostic> stepFaults_;
};

// Parses a whole session text, as SessionReader reads it.
Session parseSession(std::string_view text, const std::string& fileName);

// Reads the session file at path as readRegularFile reads a file (a regular
// file only, of at most kMaxReadBytes), streamed: false with *problem set when
// it cannot be read. With onStep, the steps are handed to it, not kept.
bool readSessionFile(const std::string& path, Session* session, std::string* problem,
                     SessionReader::StepHandler onStep = {});

}  // namespace kivhost

#endif  // KIVCAM_HOST_RUN_SESSION_H
