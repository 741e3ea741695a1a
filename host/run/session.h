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

#include <string>
#include <string_view>
#include <vector>

#include "host/core/diagnostic.h"
#include "host/run/session_steps.h"

namespace kivhost {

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
// reported where the line ends), and the line is left out of the steps. Each
// diagnostic holds its excerpt (Diagnostic::excerpt).
// The first kMaxKeptFindings diagnostics are kept, the rest counted.
Session parseSession(std::string_view text, const std::string& fileName);

}  // namespace kivhost

#endif  // KIVCAM_HOST_SESSION_H
