#include "host/check/config_check.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <map>
#include <optional>
#include <utility>

#include "host/check/intake_replay.h"
#include "host/core/text_format.h"

namespace kivhost {

ConfigCheck checkConfiguration(std::string_view text, const std::string& fileName,
                               bool withEntries) {
  ConfigCheck check;
  check.file = fileName;
  // Syntax faults and the replay's findings, as each entry is parsed.
  check.tableEntries =
      replayIntake(text, fileName, &check.diagnostics, withEntries ? &check.entries : nullptr);
  std::stable_sort(check.diagnostics.begin(), check.diagnostics.end(),
                   [](const Diagnostic& a, const Diagnostic& b) {
                     return a.line != b.line ? a.line < b.line : a.column < b.column;
                   });
  for (const Diagnostic& d : check.diagnostics) {
    (d.severity == Severity::kError ? check.errors : check.warnings) += 1;
  }
  return check;
}

std::string checkSummary(const ConfigCheck& check) {
  std::string text = check.file + ": ";
  if (check.errors == 0 && check.warnings == 0) {
    text += "no problems";
  } else {
    text += plural(static_cast<std::size_t>(check.errors), "error", "errors") + ", " +
            plural(static_cast<std::size_t>(check.warnings), "warning", "warnings");
  }
  if (check.tableEntries == 0) return text + "; the camera's table is empty";
  return text + "; the camera's table holds " +
         plural(static_cast<std::size_t>(check.tableEntries), "entry", "entries");
}

}  // namespace kivhost
