// A finding as a JSON object, the same in `check --json` and `run --json`:
// file, line, column, severity, message, text (the finding's line as the text
// output shows it), notes (each with file, line, column, message, text) and
// fixits (each with line, column, length and the replacement), in this order.
#ifndef KIVCAM_HOST_REPORT_DIAGNOSTIC_JSON_H
#define KIVCAM_HOST_REPORT_DIAGNOSTIC_JSON_H

#include <nlohmann/json.hpp>

#include "host/report/diagnostic.h"
#include "host/report/diagnostic_output.h"

namespace kivhost {

nlohmann::ordered_json diagnosticJson(const Diagnostic& diagnostic);

// What a limit left out of a file's findings, the same two keys in both
// commands: errors_not_shown and warnings_not_shown, added to object (check's
// summary, run's diagnostics_not_shown record).
void addNotShownJson(nlohmann::ordered_json* object, const ShownFindings& shown);

// The writers dump it with jsonText (host/report/json_output.h): bytes that are
// not UTF-8 follow the host's one rule.

}  // namespace kivhost

#endif  // KIVCAM_HOST_REPORT_DIAGNOSTIC_JSON_H
