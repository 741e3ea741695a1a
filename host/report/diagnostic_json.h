// A finding as a JSON object, the same in `check --json` and `run --json`:
// file, line, column, severity, message, text (the finding's line as the text
// output shows it), notes (each with file, line, column, message, text) and
// fixits (each with line, column, length and the replacement), in this order.
#ifndef KIVCAM_HOST_REPORT_DIAGNOSTIC_JSON_H
#define KIVCAM_HOST_REPORT_DIAGNOSTIC_JSON_H

#include <nlohmann/json.hpp>

#include "host/report/diagnostic.h"

namespace kivhost {

nlohmann::ordered_json diagnosticJson(const Diagnostic& diagnostic);

// The writers dump it with jsonText (host/report/json_output.h): bytes that are
// not UTF-8 follow the host's one rule.

}  // namespace kivhost

#endif  // KIVCAM_HOST_REPORT_DIAGNOSTIC_JSON_H
