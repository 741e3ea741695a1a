// kivcam-host check [--json] [--html PAGE] [--werror] [--max-errors N] FILE:
// the diagnostics of a configuration file in compiler style, then a summary
// line; PAGE draws its entries. Exit 1 when the file has errors.
#include "host/check/check_command.h"

#include <filesystem>
#include <nlohmann/json.hpp>

#include "host/check/check_page.h"
#include "host/check/config_check.h"
#include "host/check/diagnostic_json.h"
#include "host/check/diagnostic_output.h"
#include "host/core/html_text.h"
#include "host/core/text_file.h"

namespace kivhost {
namespace {

// The file's bytes, or why not in words for the user.
bool readConfigFile(const std::string& path, std::string* contents, std::string* problem) {
  std::error_code error;
  if (!std::filesystem::exists(path, error)) {
    *problem = "no such file";
    return false;
  }
  if (std::filesystem::is_directory(path, error)) {
    *problem = "is a folder, not a file";
    return false;
  }
  if (!readWholeFile(path, contents)) {
    *problem = "cannot be read";
    return false;
  }
  return true;
}

nlohmann::ordered_json checkJson(const ConfigCheck& check, int maxErrors) {
  const ShownFindings shown = shownFindings(check.diagnostics, maxErrors);
  nlohmann::ordered_json diagnostics = nlohmann::ordered_json::array();
  for (std::size_t i = 0; i < shown.count; ++i) {
    diagnostics.push_back(diagnosticJson(check.diagnostics[i]));
  }
  nlohmann::ordered_json summary;
  summary["errors"] = check.errors;
  summary["warnings"] = check.warnings;
  summary["table_entries"] = check.tableEntries;
  summary["named_entries"] = check.namedEntries;
  summary["errors_not_shown"] = shown.errorsLeft;
  summary["warnings_not_shown"] = shown.warningsLeft;
  summary["text"] = checkSummary(check);
  nlohmann::ordered_json json;
  json["file"] = check.file;
  json["diagnostics"] = std::move(diagnostics);
  json["summary"] = std::move(summary);
  return json;
}

// The value of --max-errors: a count of 0 or more.
bool parseMaxErrors(const std::string& text, int* value) {
  std::int32_t parsed = 0;
  if (!parseInteger(text, &parsed) || parsed < 0) return false;
  *value = parsed;
  return true;
}

}  // namespace

int checkCommand(const Arguments& args, std::ostream& out, std::ostream& err) {
  const char* const kUsage =
      "(usage: check [--json] [--html PAGE] [--werror] [--max-errors N] FILE)";
  bool json = false;
  bool werror = false;
  int maxErrors = kDefaultMaxErrors;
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
    } else if (!optionsDone && arg == "--werror") {
      werror = true;
    } else if (!optionsDone && (arg == "--max-errors" || arg.rfind("--max-errors=", 0) == 0)) {
      const bool separate = arg == "--max-errors";
      const std::string value = separate ? (i + 1 < args.size() ? args[++i] : "") : arg.substr(13);
      if (!parseMaxErrors(value, &maxErrors)) {
        err << "kivcam-host check: option --max-errors needs a count of 0 or more, not '" << value
            << "' " << kUsage << "\n";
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
  if (!readConfigFile(file, &text, &problem)) {
    err << "kivcam-host check: " << file << ": " << problem << "\n";
    return kExitUsage;
  }
  ConfigCheck check = checkConfiguration(text, file, !html.empty());
  if (werror) warningsAsErrors(&check);
  if (!html.empty() && !writePageFile(html, checkPage(check), &problem)) {
    err << "kivcam-host check: " << problem << "\n";
    return kExitUsage;
  }
  if (json) {
    out << checkJson(check, maxErrors).dump(2, ' ', false, kJsonInvalidBytes) << "\n";
  } else {
    writeDiagnostics(out, check.diagnostics, text, maxErrors);
    out << checkSummary(check) << "\n";
  }
  return check.errors > 0 ? kExitFindings : kExitOk;
}

}  // namespace kivhost
