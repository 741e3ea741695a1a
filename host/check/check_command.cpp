// kivcam-host check [options] FILE...: the diagnostics of configuration files
// in GCC style (source line, caret, notes, fix-its; at most --max-errors
// errors), then a summary line each; --html draws a file's entries.
// Exit 1 when a file has errors, 2 when one cannot be read.
#include "host/check/check_command.h"

#include <algorithm>
#include <filesystem>
#include <iostream>
#include <nlohmann/json.hpp>
#include <sstream>

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#endif

#include "host/check/check_page.h"
#include "host/check/config_check.h"
#include "host/check/config_fix.h"
#include "host/config/config_path.h"
#include "host/program/file_watch.h"
#include "host/program/program_path.h"
#include "host/report/diagnostic_json.h"
#include "host/report/diagnostic_output.h"
#include "host/report/diagnostic_sarif.h"
#include "host/report/html_text.h"
#include "host/report/json_output.h"
#include "host/report/output_file.h"
#include "host/report/terminal_color.h"
#include "host/text/system_path.h"
#include "host/text/text_file.h"
#include "host/text/text_format.h"
#include "host/text/utf8_text.h"

namespace kivhost {
namespace {

const char kCheckSummary[] =
    "Checks configuration files with the very reader that run uses, and says what the camera "
    "will make of each: FILE:LINE:COL: error|warning: what, then a closing line with the "
    "counts and the size of the camera's table.";

const char kCheckFooter[] =
    "exit status: 0 no errors (warnings alone included), 1 a file has errors,\n"
    "2 usage errors (unknown option, a file that is missing or cannot be read)\n";

// What diagnostics name standard input by, as compilers do.
const char kStandardInputName[] = "<stdin>";

struct CheckOptions {
  std::vector<std::string> files;
  bool json = false;
  bool watch = false;
  bool fix = false;   // --fix: apply the certain fix-its and write the file
  bool diff = false;  // --diff: show them as a unified diff, write nothing
  std::string html;
  std::string sarif;
  OutputOptions output;
  DiagnosticOptions diagnostics;  // --max-errors and --werror, for the findings
};

void declareCheckOptions(CommandLine& line, CheckOptions* options) {
  line.positionals("FILE", &options->files,
                   "a configuration file; - reads standard input; a game folder checks "
                   "modules/KivCam.txt in it");
  line.flag("--json", &options->json,
            "one JSON document instead of the text (an array of them for several files)");
  line.text("--html", &options->html, "PAGE",
            "also write PAGE: a page that draws the entries' offsets (one file only)");
  line.text("--sarif", &options->sarif, "FILE",
            "also write FILE: the findings shown as a SARIF 2.1.0 log, for code scanning");
  line.flag("--werror", &options->diagnostics.warningsAsErrors,
            "make every warning an error, as compilers do");
  line.flag("--fix", &options->fix,
            "apply the fix-its that are certain, again until none is left, write the file "
            "(beside it, then renamed over it), and check what is left; with - the fixed text "
            "goes to standard output and the report to standard error");
  line.flag("--diff", &options->diff,
            "print what --fix would change as a unified diff, and write nothing");
  line.flag("--watch", &options->watch,
            "after the report, wait for a change to the files and check them again, until "
            "Ctrl-C; with --html the page follows in an open browser tab");
  declareMaxErrors(line, &options->diagnostics);
  declareOutputOptions(line, &options->output, "the errors, no warnings and no closing line");
  line.excludes("--json", "--quiet");
  line.footer(kCheckFooter);
}

// The first line of a finding whose fix-its --fix applied: as the finding's
// own, "fixed" in place of its severity.
std::string fixedLine(const Diagnostic& d) {
  return lineSafeText(d.file) + ":" + std::to_string(d.line) + ":" +
         std::to_string(d.shownColumn > 0 ? d.shownColumn : d.column) + ": fixed: " + d.message +
         " " + std::string(ruleTag(d.rule));
}

// Whether the file at path is marked read-only (no one may write it): --fix
// leaves it alone even where the system would let it be replaced (as it
// lets the superuser, or anyone who may write its folder).
bool readOnly(const std::string& path) {
  namespace fs = std::filesystem;
  std::error_code error;
  const fs::perms perms = fs::status(pathOf(path), error).permissions();
  return !error && (perms & (fs::perms::owner_write | fs::perms::group_write |
                             fs::perms::others_write)) == fs::perms::none;
}

// One file to check: its name in the diagnostics and its bytes.
struct CheckInput {
  std::string name;
  std::string text;
};

// Reads what argument names: a file, a game folder's modules/KivCam.txt, or
// "-" for in. False, with the problem in words for the user, when it cannot.
bool readInput(const std::string& argument, std::istream& in, std::uint64_t limit,
               CheckInput* input, std::string* problem) {
  namespace fs = std::filesystem;
  if (argument == "-") {
#if defined(_WIN32)
    if (&in == &std::cin) _setmode(_fileno(stdin), _O_BINARY);  // the bytes as they are
#endif
    input->name = kStandardInputName;
    std::string why;
    if (!readStream(in, &input->text, &why, limit)) {
      *problem = "standard input " + why;
      return false;
    }
    return true;
  }
  std::error_code error;
  input->name = argument;
  const bool folder = fs::is_directory(pathOf(argument), error);
  if (folder) input->name = configurationPath(argument);
  // Only a regular file is read: a FIFO or a device named by mistake cannot
  // block the check or make it read without end. A game folder's file is read
  // as run reads it: only when it does not lead out of the folder.
  std::string why;
  const bool read = folder ? readRegularFileWithin(argument, input->name, &input->text, &why, limit)
                           : readRegularFile(input->name, &input->text, &why, limit);
  if (!read) {
    *problem = folder && why == "no such file"
                   ? argument + ": a folder, and no " + kConfigurationInFolder + " in it"
                   : input->name + ": " + why;
    return false;
  }
  return true;
}

nlohmann::ordered_json checkJson(const ConfigCheck& check, int maxErrors) {
  const ShownFindings shown = shownFindings(check.diagnostics, maxErrors, check.notKept);
  nlohmann::ordered_json diagnostics = nlohmann::ordered_json::array();
  for (std::size_t i = 0; i < shown.count; ++i) {
    diagnostics.push_back(diagnosticJson(check.diagnostics[i]));
  }
  nlohmann::ordered_json summary;
  summary["errors"] = check.errors;
  summary["warnings"] = check.warnings;
  summary["table_entries"] = check.tableEntries;
  summary["named_entries"] = check.namedEntries;
  addNotShownJson(&summary, shown);
  summary["text"] = checkSummary(check);
  nlohmann::ordered_json json;
  json["file"] = check.file;
  json["diagnostics"] = std::move(diagnostics);
  json["summary"] = std::move(summary);
  return json;
}

// The path of the file that argument names: a game folder's
// modules/KivCam.txt, otherwise argument itself.
std::string checkedPath(const std::string& argument) {
  std::error_code error;
  return std::filesystem::is_directory(pathOf(argument), error) ? configurationPath(argument)
                                                                : argument;
}

int checkFiles(const CheckOptions& options, std::istream& in, std::ostream& out, std::ostream& err,
               std::uint64_t readLimit, WatchRun* run = nullptr);

}  // namespace

CommandOverview checkOverview() {
  return overviewOf("check", kCheckSummary, declareCheckOptions);
}

int checkCommand(const Arguments& args, std::ostream& out, std::ostream& err) {
  return checkCommand(args, std::cin, out, err);
}

int checkCommand(const Arguments& args, std::istream& in, std::ostream& out, std::ostream& err,
                 std::uint64_t readLimit) {
  CheckOptions options;
  CommandLine line("check", kCheckSummary);
  declareCheckOptions(line, &options);
  if (const std::optional<int> status = line.parse(args, out, err)) return *status;
  if (options.files.empty()) return line.usageError(err, "no file given");
  if (!options.html.empty() && options.files.size() > 1) {
    return line.usageError(
        err, "--html draws one file, and " + std::to_string(options.files.size()) + " are given");
  }
  if (std::count(options.files.begin(), options.files.end(), "-") > 1) {
    return line.usageError(err, "standard input (-) can be read only once");
  }

  const bool readsInput = std::count(options.files.begin(), options.files.end(), "-") > 0;
  if (options.watch && (options.fix || options.diff)) {
    return line.usageError(err, std::string(options.fix ? "--fix" : "--diff") +
                                    " cannot go with --watch: fixes are never applied behind "
                                    "your back (run check --fix once, then watch)");
  }
  if (options.fix && !options.diff && readsInput && options.json) {
    return line.usageError(err,
                           "--fix - writes the fixed text to standard output, where --json "
                           "would go too");
  }
  if (options.watch && readsInput) {
    return line.usageError(err, "--watch cannot watch standard input (-)");
  }

  // No output replaces a file that is checked.
  std::vector<ReadFile> read;
  for (const std::string& file : options.files) {
    if (file != "-") read.push_back({checkedPath(file), "the file"});
  }
  for (const auto& [option, output] :
       {std::pair<const char*, const std::string&>{"--html", options.html},
        {"--sarif", options.sarif}}) {
    const std::string replaced =
        output.empty() ? std::string() : replacedInput(option, output, read);
    if (!replaced.empty()) {
      err << "kivcam-host check: " << lineSafeText(replaced) << "\n";
      return kExitUsage;
    }
  }
  if (!options.html.empty() && options.html == options.sarif) {
    return line.usageError(err, "--html and --sarif name the same file");
  }
  if (!options.watch) return checkFiles(options, in, out, err, readLimit);
  WatchedCommand watched;
  watched.name = "check";
  for (const std::string& file : options.files) watched.files.push_back(checkedPath(file));
  watched.page = options.html;
  watched.run = [&](std::ostream& runOut, std::ostream& runErr, WatchRun* run) {
    return checkFiles(options, in, runOut, runErr, readLimit, run);
  };
  return watchCommand(watched, out, err);
}

namespace {

int checkFiles(const CheckOptions& options, std::istream& in, std::ostream& out, std::ostream& err,
               std::uint64_t readLimit, WatchRun* run) {
  WatchRun ignored;
  if (run == nullptr) run = &ignored;
  run->counted = true;
  const Colors colors(colorWanted(options.output.color, out));
  int status = kExitOk;
  nlohmann::ordered_json documents = nlohmann::ordered_json::array();
  // The findings shown of each file, for --sarif.
  std::vector<std::pair<std::string, std::vector<Diagnostic>>> shownOfFiles;
  for (const std::string& file : options.files) {
    CheckInput input;
    std::string problem;
    if (!readInput(file, in, readLimit, &input, &problem)) {
      err << "kivcam-host check: " << lineSafeText(problem) << "\n";
      // The page, of one file, stays as the last run drew it, and says so.
      run->pageNotDrawn = !options.html.empty();
      run->problems.push_back(problem);
      ++run->errors;
      status = kExitUsage;
      continue;  // the other files are still checked
    }
    // --fix and --diff: what is checked and reported from here on is the
    // text with the certain fixes applied.
    std::ostream& report = options.fix && !options.diff && file == "-" ? err : out;
    if (options.fix || options.diff) {
      const ConfigFix fixed = fixConfiguration(input.text, input.name);
      if (options.diff) {
        out << unifiedDiff(input.text, fixed.text, input.name);
        const ConfigCheck left = checkConfiguration(fixed.text, input.name);
        if (left.errors > 0 && status == kExitOk) status = kExitFindings;
        continue;
      }
      for (const Diagnostic& d : fixed.applied) report << fixedLine(d) << "\n";
      if (file == "-") {
        out << fixed.text;
      } else if (fixed.text != input.text && readOnly(input.name)) {
        err << "kivcam-host check: " << lineSafeText(input.name)
            << " is read-only: not fixed; it is as it was\n";
        status = kExitUsage;
        continue;
      } else if (fixed.text != input.text &&
                 !replaceReadFile(input.name, fixed.text, input.text, "the fixed configuration",
                                  &problem)) {
        err << "kivcam-host check: " << lineSafeText(problem) << "; " << lineSafeText(input.name)
            << " is as it was\n";
        status = kExitUsage;
        continue;
      }
      if (!options.json) {
        report << lineSafeText(input.name) << ": " << plural(fixed.applied.size(), "fix", "fixes")
               << " applied"
               << (fixed.settled ? "" : ", and the fixes still change the file: run --fix again")
               << "\n";
      }
      input.text = fixed.text;
    }
    // Only the findings a user is shown are kept; the rest are counted. The
    // page lists every finding its table marks, warnings too.
    const FindingLimit limit = {options.diagnostics.maxErrors, options.diagnostics.warningsAsErrors,
                                !options.output.quiet || !options.html.empty()};
    ConfigCheck check = checkConfiguration(input.text, input.name, !options.html.empty(), limit);
    if (options.diagnostics.warningsAsErrors) warningsAsErrors(&check);
    run->errors += check.errors;
    run->warnings += check.warnings;
    if (!options.html.empty() &&
        !(options.watch ? writeWatchedPage(options.html, checkPage(check), true, &problem)
                        : writePageFile(options.html, checkPage(check), &problem))) {
      err << "kivcam-host check: " << lineSafeText(problem) << "\n";
      return kExitUsage;
    }
    if (check.errors > 0 && status == kExitOk) status = kExitFindings;
    if (!options.sarif.empty()) {
      const std::size_t shown =
          shownFindings(check.diagnostics, options.diagnostics.maxErrors, check.notKept).count;
      shownOfFiles.emplace_back(
          check.file,
          std::vector<Diagnostic>(check.diagnostics.begin(),
                                  check.diagnostics.begin() + static_cast<std::ptrdiff_t>(shown)));
    }
    if (options.json) {
      documents.push_back(checkJson(check, options.diagnostics.maxErrors));
      continue;
    }
    if (options.output.quiet) keepErrorsOnly(&check.diagnostics, &check.notKept);
    std::ostringstream findings;
    writeDiagnostics(findings, check.diagnostics, input.text, options.diagnostics.maxErrors,
                     check.notKept);
    report << colors.finding(findings.str());
    if (!options.output.quiet) report << checkSummary(check) << "\n";
  }
  if (!options.sarif.empty()) {
    std::vector<SarifFile> files;
    files.reserve(shownOfFiles.size());
    for (const auto& [file, findings] : shownOfFiles) files.push_back({file, &findings});
    std::string problem;
    if (!writeSarifFile(options.sarif, {kivcamVersion(), fileUri(userGuidePath())}, files,
                        &problem)) {
      err << "kivcam-host check: " << lineSafeText(problem) << "\n";
      return kExitUsage;
    }
  }
  if (options.json && !documents.empty()) {
    out << jsonText(documents.size() == 1 && options.files.size() == 1 ? documents[0] : documents,
                    2)
        << "\n";
  }
  return status;
}

}  // namespace

}  // namespace kivhost
