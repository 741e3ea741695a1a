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
#include "host/core/text_file.h"
#include "host/run/run_page.h"
#include "host/run/session.h"

namespace kivhost {
namespace {

const char kRunUsage[] =
    "usage: kivcam-host run [--module PATH] [--root DIR] [--session FILE] [--json]\n"
    "                       [--html FILE]\n"
    "\n"
    "Loads a camera module, has it read modules\\KivCam.txt from the game folder,\n"
    "replays a session through it and shows one row per frame: the object, whether\n"
    "the camera placed it or left it to the host's fallback camera, the position,\n"
    "the view angle and scaled value HostApplyView received, and the module's answer.\n"
    "\n"
    "options:\n"
    "  --module PATH   the module to load (default: KivCam beside this program)\n"
    "  --root DIR      the game folder that holds modules/KivCam.txt (default: the\n"
    "                  example folder: this program's own folder when it holds\n"
    "                  modules/KivCam.txt, else the first examples/ found beside\n"
    "                  this program or in a folder above it)\n"
    "  --session FILE  the session to replay (default: session.txt in the game folder)\n"
    "  --json          one JSON object per frame, one per line, instead of the table\n"
    "  --html FILE     also write FILE: a page that draws every placed frame from\n"
    "                  above and from the side, with the frame table\n"
    "  --help          show this text\n"
    "  --version       show the version\n"
    "\n"
    "A session holds one step a line ('#' starts a comment):\n"
    "  view NAME ANGLE BX BY BZ RX RY RZ   view an object: name (in double quotes when\n"
    "                                      it holds blanks), its angle in degrees, the\n"
    "                                      base and the reference vector\n"
    "  key left | key right | key CODE     press a key (left is 75, right is 77)\n"
    "  active TYPE                         make a camera type active (cock, kivc...)\n"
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
  bool help = false;
  bool version = false;
};

// Reads the options into *options; false (with *error set) on the first one
// that is not understood.
bool parseOptions(const Arguments& args, RunOptions* options, std::string* error) {
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "--help" || arg == "-h") {
      options->help = true;
      continue;
    }
    if (arg == "--version") {
      options->version = true;
      continue;
    }
    if (arg == "--json") {
      options->json = true;
      continue;
    }
    // --name VALUE or --name=VALUE
    const std::size_t equals = arg.find('=');
    const std::string name = arg.substr(0, equals);
    std::string* target = name == "--module"    ? &options->module
                          : name == "--root"    ? &options->root
                          : name == "--session" ? &options->session
                          : name == "--html"    ? &options->html
                                                : nullptr;
    if (target == nullptr) {
      *error = arg.rfind("-", 0) == 0 ? "unknown option '" + arg + "'"
                                      : "unexpected argument '" + arg + "'";
      return false;
    }
    if (equals != std::string::npos) {
      *target = arg.substr(equals + 1);
    } else if (i + 1 < args.size()) {
      *target = args[++i];
    } else {
      *error = "option " + name + " needs a value";
      return false;
    }
    if (target->empty()) {
      *error = "option " + name + " needs a value, not an empty text";
      return false;
    }
  }
  return true;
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
    options->session = utf8Of(pathOf(options->root) / "session.txt");
  }
  return true;
}

// Checks that the files the options name are there; false (with *error set)
// for the first that is not.
bool checkFiles(const RunOptions& options, std::string* error) {
  namespace fs = std::filesystem;
  std::error_code ignored;
  if (!fs::is_regular_file(pathOf(options.module), ignored)) {
    *error = "no such module file: " + options.module;
    return false;
  }
  if (!fs::is_directory(pathOf(options.root), ignored)) {
    *error = "no such game folder: " + options.root;
    return false;
  }
  if (!fs::is_regular_file(pathOf(options.session), ignored)) {
    *error = "no such session file: " + options.session;
    return false;
  }
  return true;
}

}  // namespace

int runCommand(const Arguments& args, std::ostream& out, std::ostream& err) {
  const char* const kPrefix = "kivcam-host run: ";
  RunOptions options;
  std::string error;
  if (!parseOptions(args, &options, &error)) {
    err << kPrefix << error << " (try kivcam-host run --help)\n";
    return kExitUsage;
  }
  if (options.help) {
    out << kRunUsage;
    return kExitOk;
  }
  if (options.version) {
    out << "kivcam-host " << kivcamVersion() << "\n";
    return kExitOk;
  }
  if (!applyDefaults(&options, &error) || !checkFiles(options, &error)) {
    err << kPrefix << error << "\n";
    return kExitUsage;
  }

  // The whole session is read before the module runs: a fault anywhere in it
  // replays nothing.
  std::string text;
  if (!readRegularFile(options.session, &text, &error)) {
    err << kPrefix << "session file " << options.session << ": " << error << "\n";
    return kExitUsage;
  }
  const Session session = parseSession(text, options.session);
  for (const Diagnostic& diagnostic : session.diagnostics) {
    err << formatDiagnostic(diagnostic) << "\n";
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
    // The intake's reads are not recorded: the run looks only at each frame's
    // calls, and a file of millions of values would make millions of records.
    host.setRecording(false);
    host.initModule(plugin->exports(), kReferenceNumber);
    host.setRecording(true);
    // What the host found in the configuration does not stop a preview: it is
    // shown, and the camera works with what it was given.
    for (const Diagnostic& diagnostic : host.diagnostics()) {
      err << formatDiagnostic(diagnostic) << "\n";
    }
    for (const std::string& problem : host.fileProblems()) {
      err << kPrefix << "warning: " << problem << "\n";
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
