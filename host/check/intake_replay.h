// The camera's keyword intake replayed on the host's reader, entry by entry,
// with a finding for everything the camera makes of the file that a user would
// want to know (see host/check/config_check.h for the severities).
#ifndef KIVCAM_HOST_CHECK_INTAKE_REPLAY_H
#define KIVCAM_HOST_CHECK_INTAKE_REPLAY_H

#include <cstdint>
#include <vector>

#include "host/check/config_check.h"
#include "host/core/config_reader.h"

namespace kivhost {

// Replays the intake of config's entries, appending its findings to findings
// (in the order found); answers the size of the table the camera ends with.
// With entries, also gives the entries records wrote, as the camera holds them.
std::int32_t replayIntake(const ParsedConfig& config, std::vector<Diagnostic>* findings,
                          std::vector<CheckedEntry>* entries = nullptr);

}  // namespace kivhost

#endif  // KIVCAM_HOST_CHECK_INTAKE_REPLAY_H
