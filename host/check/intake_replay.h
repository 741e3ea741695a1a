// The camera's keyword intake replayed on the host's reader, entry by entry,
// with a finding for everything the camera makes of the file that a user would
// want to know (see host/check/config_check.h for the severities).
#ifndef KIVCAM_HOST_CHECK_INTAKE_REPLAY_H
#define KIVCAM_HOST_CHECK_INTAKE_REPLAY_H

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "host/check/config_check.h"
#include "host/report/diagnostic.h"

namespace kivhost {

struct IntakeResult {
  std::int32_t tableEntries = 0;   // the size of the table the camera ends with
  std::int32_t namedEntries = 0;   // those of its entries that hold a name
  std::int32_t distinctNames = 0;  // the names those hold, each once
  bool beyondDll = false;          // more than the 32-bit module can count on holding
};

// Parses text (the file's bytes, named file in findings) entry by entry and
// replays the intake of each as it is parsed, adding the syntax faults and
// then the replay's findings to findings, as far as its limit keeps them
// (each part trimmed into file order when a limit is set). With entries, also
// gives the entries records wrote, as the camera holds them, and in *names
// the store of their names. Memory does not
// grow with the values of an entry, nor, under a limit, with the findings.
IntakeResult replayIntake(std::string_view text, const std::string& file, FindingSink* findings,
                          CheckedEntries* entries = nullptr,
                          std::shared_ptr<const NameStore>* names = nullptr);

}  // namespace kivhost

#endif  // KIVCAM_HOST_CHECK_INTAKE_REPLAY_H
