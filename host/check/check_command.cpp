// kivcam-host check [--json] [--html PAGE] FILE: the diagnostics of a
// configuration file in compiler style, then a summary line; PAGE draws its
// entries. Exit 1 when the file has errors.
#include "host/check/check_command.h"

#include <nlohmann/json.hpp>

#include "host/check/check_page.h"
#include "host/check/config_check.h"
#include "host/core/html_text.h"
#include "host/core/json_output.h"
#include "host/core/text_file.h"

namespace kivhost {
namespace {

nlohmann::json checkJson(const ConfigCheck& check) {
  nlohmann::json diagnostics = nlohmann::json::array();
  for (const Diagnostic& d : check.diagnostics) {
    diagnostics.push_back({{"file", d.file},
                           {"line", d.line},
                           {"column", d.column},
                           {"severity", d.severity == Severity::kError ? "error" : "warning"},
                           {"message", d.message},
                           {"text", formatDiagnostic(d)}});
  }
  return {{"file", check.file},
          {"diagnostics", diagnostics},
          {"summary",
           {{"errors", check.errors},
            {"warnings", check.warnings},
            {"table_entries", check.tableEntries},
            {"text", checkSummary(check)}}}};
}

}  // namespace

int checkCommand(const Arguments& args, std::ostream& out, std::ostream& err) {
  const char* const kUsage = "(usage: check [--json] [--html PAGE] FILE)";
  bool json = false;
  std::string file, html;
  bool optionsDone = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (!optionsDone && arg == "--json") {
      json = true;
    } else if (!optionsDone && (arg == "--html" || arg.rfind("--html=", 0) == 0)) {
      html = arg == "--html" ? (i + 1 < args.size() ? args[++i] : "") : arg.substr(7);
      if (html.empty()) {
        err << "kivcam-host check: option --html needs a file name " << kUsage << "\n";
        return kExitUsage;
      }
    } else if (!optionsDone && arg == "--") {
      optionsDone = true;
    } else if (!optionsDone && arg.size() > 1 && arg[0] == '-') {
      err << "kivcam-host check: unknown option '" << arg << "' " << kUsage << "\n";
      return kExitUsage;
    } else if (!file.empty()) {
      err << "kivcam-host check: one file at a time ('" << file << "', then '" << arg << "')\n";
      return kExitUsage;
    } else {
      file = arg;
    }
  }
  if (file.empty()) {
    err << "kivcam-host check: no file given " << kUsage << "\n";
    return kExitUsage;
  }
  std::string text, problem;
  if (!readRegularFile(file, &text, &problem)) {
    err << "kivcam-host check: " << file << ": " << problem << "\n";
    return kExitUsage;
  }
  const ConfigCheck check = checkConfiguration(text, file, !html.empty());
  if (!html.empty() && !writePageFile(html, checkPage(check), &problem)) {
    err << "kivcam-host check: " << problem << "\n";
    return kExitUsage;
  }
  if (json) {
    out << jsonText(checkJson(check), 2) << "\n";
  } else {
    for (const Diagnostic& d : check.diagnostics) out << formatDiagnostic(d) << "\n";
    out << checkSummary(check) << "\n";
  }
  return check.errors > 0 ? kExitFindings : kExitOk;
}

}  // namespace kivhost
