// kivcam-host run: loads a camera module into the stand-in host, has it read
// its configuration from the game folder, replays a session through it and
// shows every frame.
#include "host/run/run_command.h"

#include <filesystem>
#include <memory>
#include <sstream>
#include <system_error>

#include "host/core/html_text.h"
#include "host/core/module_loader.h"
#include "host/core/program_path.h"
#include "host/core/stand_in_host.h"
#include "host/core/terminal_color.h"
#include "host/core/text_file.h"
#include "host/run/run_page.h"
#include "host/run/session.h"

namespace kivhost {
namespace {

const char kRunSummary[] =
    "Loads a camera module, has it read modules\\KivCam.txt from the game folder, replays a "
    "session through it and shows one row per frame: the object, whether the camera placed it "
    "or left it to the host's fallback camera, the position, the view angle and scaled value "
    "HostApplyView received, and the module's answer.";

const char kRunFooter[] =
    "A session holds one step a line ('#' starts a comment):\n"
    "  view NAME ANGLE BX BY BZ RX RY RZ  view an object: its name (in double\n"
    "                                     quotes when it holds blanks), its angle\n"
    "                                     in degrees, the base and the reference\n"
    "                                     vector\n"
    "  key left | key right | key CODE    press a key (left is 75, right is 77)\n"
    "  active TYPE                        make a camera type active (cock, kivc...)\n"
    "\n"
    "exit status: 0 replayed, 1 the module cannot replay the session, 2 usage\n"
    "errors (unknown option, missing file, a fault in the session, a module that\n"
    "cannot be loaded)\n";

// The reference number the stand-in host gives the module.
constexpr std::int32_t kReferenceNumber = 1;

struct RunOptions {
  std::string module;
  std::string root;
  std::string session;
  std::string html;
  bool json = false;
  OutputOptions output;
  DiagnosticOptions diagnostics;  // --max-errors, for the configuration's findings
};

// Declares run's options on line, each bound to its field of *options.
void declareRunOptions(CommandLine& line, RunOptions* options) {
  line.text("--module", &options->module, "PATH",
            "the module to load (default: KivCam beside this program)");
  line.text("--root", &options->root, "DIR",
            "the game folder that holds modules/KivCam.txt (default: the example folder: this "
            "program's own folder when it holds modules/KivCam.txt, else the first examples/ "
            "found beside this program or in a folder above it)");
  line.text("--session", &options->session, "FILE",
            "the session to replay (default: session.txt in the game folder)");
  line.flag("--json", &options->json,
            "one JSON object per frame, one per line, instead of the table");
  line.text("--html", &options->html, "FILE",
            "also write FILE: a page that draws every placed frame from above and from the "
            "side, with the frame table");
  declareMaxErrors(line, &options->diagnostics);
  declareOutputOptions(line, &options->output);
  line.excludes("--json", "--quiet");
  line.footer(kRunFooter);
}

// Fills in the defaults; false (with *error set) when one cannot be found.
bool applyDefaults(RunOptions* options, std::string* error) {
  if (options->module.empty()) {
    options->module = defaultModulePath();
    if (options->module.empty()) {
      *error = "cannot tell which folder this program is in; give --module PATH";
      return false;
    }
  }
  if (options->root.empty()) {
    options->root = findExamplesFolder(programDirectory());
    if (options->root.empty()) {
      *error =
          "cannot find the example folder (modules/KivCam.txt in this program's folder, "
          "or examples/modules/KivCam.txt beside it or above it); give --root DIR";
      return false;
    }
  }
  if (options->session.empty()) {
    options->session = (std::filesystem::path(options->root) / "session.txt").string();
  }
  return true;
}

// Checks that the files the options name are there; false (with *error set)
// for the first that is not.
bool checkFiles(const RunOptions& options, std::string* error) {
  namespace fs = std::filesystem;
  std::error_code ignored;
  if (!fs::is_regular_file(options.module, ignored)) {
    *error = "no such module file: " + options.module;
    return false;
  }
  if (!fs::is_directory(options.root, ignored)) {
    *error = "no such game folder: " + options.root;
    return false;
  }
  if (!fs::is_regular_file(options.session, ignored)) {
    *error = "no such session file: " + options.session;
    return false;
  }
  return true;
}

}  // namespace

CommandOverview runOverview() {
  RunOptions options;
  CommandLine line("run", kRunSummary);
  declareRunOptions(line, &options);
  return line.overview();
}

int runCommand(const Arguments& args, std::ostream& out, std::ostream& err) {
  const char* const kPrefix = "kivcam-host run: ";
  RunOptions options;
  CommandLine line("run", kRunSummary);
  declareRunOptions(line, &options);
  if (const std::optional<int> status = line.parse(args, out, err)) return *status;
  std::string error;
  if (!applyDefaults(&options, &error) || !checkFiles(options, &error)) {
    err << kPrefix << error << "\n";
    return kExitUsage;
  }
  const Colors errColors(colorWanted(options.output.color, err));
  const bool quiet = options.output.quiet;

  // The whole session is read before the module runs: a fault anywhere in it
  // replays nothing.
  std::string text;
  if (!readWholeFile(options.session, &text)) {
    err << kPrefix << "cannot read session file " << options.session << "\n";
    return kExitUsage;
  }
  const Session session = parseSession(text, options.session);
  for (const Diagnostic& diagnostic : session.diagnostics) {
    err << errColors.finding(formatDiagnostic(diagnostic)) << "\n";
  }
  if (!session.replayable()) {
    err << kPrefix << "nothing replayed: the session has errors\n";
    return kExitUsage;
  }

  const std::unique_ptr<Plugin> plugin = Plugin::load(options.module, &error);
  if (!plugin) {
    err << kPrefix << error << "\n";
    return kExitUsage;
  }
  std::vector<ReplayedStep> replayed;
  {
    StandInHost host;
    host.setRoot(options.root);
    host.initModule(plugin->exports(), kReferenceNumber);
    // What the host found in the configuration does not stop a preview: it is
    // shown, and the camera works with what it was given. --quiet leaves out
    // the warnings. options.diagnostics carries --max-errors for the code that
    // makes these findings; until that code takes it, every one is shown.
    for (const Diagnostic& diagnostic : host.diagnostics()) {
      if (quiet && diagnostic.severity != Severity::kError) continue;
      err << errColors.finding(formatDiagnostic(diagnostic)) << "\n";
    }
    if (!quiet) {
      for (const std::string& problem : host.fileProblems()) {
        err << kPrefix << errColors.warning("warning:") << " " << problem << "\n";
      }
    }
    const bool done = replaySession(host, session, &replayed, &error);
    plugin->exports().kill();
    if (!done) {
      err << kPrefix << "module " << options.module << ": " << error << "\n";
      return kExitFindings;
    }
  }  // the host goes before the module is unloaded

  if (!options.html.empty() &&
      !writePageFile(options.html,
                     runPage(replayed, {options.module, options.root, options.session}), &error)) {
    err << kPrefix << error << "\n";
    return kExitUsage;
  }
  if (quiet) return kExitOk;
  std::ostringstream report;
  if (options.json) {
    writeFrameJsonLines(report, replayed);
  } else {
    writeFrameTable(report, replayed);
  }
  out << report.str();
  out.flush();
  return kExitOk;
}

}  // namespace kivhost
