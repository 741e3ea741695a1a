// The camera's keyword intake replayed on the host's reader, entry by entry,
// with a finding for everything the camera makes of the file that a user would
// want to know (see host/check/config_check.h for the severities).
#ifndef KIVCAM_HOST_CHECK_INTAKE_REPLAY_H
#define KIVCAM_HOST_CHECK_INTAKE_REPLAY_H

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "host/check/config_check.h"
#include "host/core/config_reader.h"

namespace kivhost {

// Parses text (the file's bytes, named file in findings) entry by entry and
// replays the intake of each as it is parsed, appending the syntax faults and
// the findings to findings (in the order found); answers the size of the table
// the camera ends with. With entries, also gives the entries records wrote, as
// the camera holds them. Memory does not grow with the values of an entry.
std::int32_t replayIntake(std::string_view text, const std::string& file,
                          std::vector<Diagnostic>* findings,
                          std::vector<CheckedEntry>* entries = nullptr);

}  // namespace kivhost

#endif  // KIVCAM_HOST_CHECK_INTAKE_REPLAY_H
