// kivcam-host run: loads a camera module into the stand-in host, has it read
// its configuration from the game folder, replays a session through it and
// shows every frame.
#include "host/run/run_command.h"

#include <cmath>
#include <filesystem>
#include <memory>
#include <sstream>
#include <system_error>

#include "host/check/config_check.h"
#include "host/config/config_path.h"
#include "host/module/module_loader.h"
#include "host/module/stand_in_host.h"
#include "host/program/file_watch.h"
#include "host/program/program_path.h"
#include "host/report/diagnostic_json.h"
#include "host/report/diagnostic_output.h"
#include "host/report/diagnostic_sarif.h"
#include "host/report/html_text.h"
#include "host/report/json_output.h"
#include "host/report/output_file.h"
#include "host/report/terminal_color.h"
#include "host/run/fallback_reason.h"
#include "host/run/frame_output.h"
#include "host/run/run_page.h"
#include "host/run/session.h"
#include "host/run/session_replay.h"
#include "host/text/numbers.h"
#include "host/text/text_file.h"
#include "host/text/utf8_text.h"

namespace kivhost {
namespace {

const char kRunSummary[] =
    "Loads a camera module, has it read modules\\KivCam.txt from the game folder, replays a "
    "session through it (or places one object, --view) and shows one row per frame: the "
    "object, whether the camera placed it or left it to the host's fallback camera and why, "
    "the position, the view angle and scaled value HostApplyView received, and the module's "
    "answer.";

// What --help says after the options: the session format, the table's
// columns, where the findings go, the exit statuses.
std::string runFooter() {
  return std::string(
             "A session holds one step a line ('#' starts a comment):\n"
             "  view NAME ANGLE BX BY BZ RX RY RZ  view an object: its name (in double\n"
             "                                     quotes when it holds blanks), its angle\n"
             "                                     in degrees, the base and the reference\n"
             "                                     vector\n"
             "  key left | key right | key CODE    press a key (left is 75, right is 77)\n"
             "  active TYPE                        make a camera type active (cock, kivc...)\n"
             "\n"
             "The frame table:\n") +
         frameTableLegend() +
         "\n"
         "The configuration's findings go to standard error as `check` writes them (with\n"
         "--json: as JSON records ahead of the frames, on standard output).\n"
         "\n"
         "exit status: 0 replayed, 1 the module cannot replay the session, 2 usage\n"
         "errors (unknown option, missing file, a fault in the session, a module that\n"
         "cannot be loaded)\n";
}

// The reference number the stand-in host gives the module.
constexpr std::int32_t kReferenceNumber = 1;

struct RunOptions {
  std::string module;
  std::string root;
  std::string session;
  std::string html;
  std::string sarif;  // --sarif: the findings as a SARIF log
  std::string view;   // --view: the one object to place, in place of a session
  std::string angle;  // --angle: its angle in degrees, as written
  bool json = false;
  bool legend = false;  // --legend: the columns' legend after the table
  bool watch = false;   // --watch: again after each change to what was read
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
  line.text("--view", &options->view, "NAME",
            "place the one object NAME instead of replaying a session: at angle DEG "
            "(--angle, default 0), base 0 0 0, reference 1 0 0");
  line.text("--angle", &options->angle, "DEG", "the object's angle in degrees, with --view");
  line.flag("--json", &options->json,
            "one JSON object per frame, one per line, instead of the table");
  line.flag("--legend", &options->legend,
            "after the table, say what its columns hold (as this help does below)");
  line.text("--html", &options->html, "FILE",
            "also write FILE: a page that draws every placed frame from above and from the "
            "side, with the frame table");
  line.text("--sarif", &options->sarif, "FILE",
            "also write FILE: the session's and the configuration's findings shown, as a "
            "SARIF 2.1.0 log, for code scanning");
  line.flag("--watch", &options->watch,
            "after the frames, wait for a change to the configuration or the session and "
            "replay again, until Ctrl-C; with --html the page follows in an open browser tab");
  declareMaxErrors(line, &options->diagnostics);
  declareOutputOptions(line, &options->output,
                       "no frame table (the configuration's errors still on standard error)");
  line.excludes("--json", "--quiet");
  line.excludes("--legend", "--json");
  line.excludes("--view", "--session");
  line.footer(runFooter());
}

// The session of --view: one view of the object, at base 0 0 0 with the
// reference 1 0 0; false (with *problem set) for an angle that is no real, or
// that the float the host hands the camera cannot hold.
bool viewSession(const RunOptions& options, Session* session, std::string* problem) {
  double angle = 0.0;
  if (!options.angle.empty() && (!parseReal(options.angle, &angle) || !std::isfinite(angle))) {
    *problem = "option --angle needs a finite number of degrees, not '" + options.angle + "'";
    return false;
  }
  if (!std::isfinite(static_cast<float>(angle))) {
    *problem =
        "option --angle needs a number of degrees that a float holds (at most 3.4e38 either "
        "way), not '" +
        options.angle + "'";
    return false;
  }
  SessionStep step;
  step.kind = SessionStep::Kind::kView;
  step.object = options.view;
  step.angle = static_cast<float>(angle);
  step.reference = {1.0, 0.0, 0.0};
  session->file = "--view";
  session->steps.push_back(step);
  session->counts.views = 1;
  return true;
}

// Fills in the defaults; false (with *problem set) when one cannot be found.
bool applyDefaults(RunOptions* options, std::string* problem) {
  if (options->module.empty()) {
    options->module = defaultModulePath();
    if (options->module.empty()) {
      *problem = "cannot tell which folder this program is in; give --module PATH";
      return false;
    }
  }
  if (options->root.empty()) {
    options->root = findExamplesFolder(programDirectory());
    if (options->root.empty()) {
      *problem =
          "cannot find the example folder (modules/KivCam.txt in this program's folder, "
          "or examples/modules/KivCam.txt beside it or above it); give --root DIR";
      return false;
    }
  }
  if (options->session.empty() && options->view.empty()) {
    options->session = utf8Of(pathOf(options->root) / "session.txt");
  }
  return true;
}

// Checks that the files the options name are there; false (with *problem set)
// for the first that is not.
bool checkFiles(const RunOptions& options, std::string* problem) {
  namespace fs = std::filesystem;
  std::error_code ignored;
  if (!fs::is_regular_file(pathOf(options.module), ignored)) {
    *problem = "no such module file: " + options.module;
    return false;
  }
  if (!fs::is_directory(pathOf(options.root), ignored)) {
    *problem = "no such game folder: " + options.root;
    return false;
  }
  // A session that is there but no regular file (a FIFO, /dev/zero, NUL, CON)
  // is named for what it is, as the configuration is.
  std::string sessionProblem;
  if (options.view.empty()) canReadRegularFile(options.session, &sessionProblem);
  if (sessionProblem == "no such file") {
    *problem = "no such session file: " + options.session;
    return false;
  }
  if (!sessionProblem.empty()) {
    *problem = "session file " + options.session + ": " + sessionProblem;
    return false;
  }
  // The page and the log never replace what the run reads.
  std::vector<ReadFile> inputs = {{configurationPath(options.root), "the configuration"},
                                  {options.module, "the module"}};
  if (options.view.empty()) inputs.push_back({options.session, "the session"});
  std::string replaced;
  if (!options.html.empty()) replaced = replacedInput("--html", options.html, inputs);
  if (replaced.empty() && !options.sarif.empty()) {
    replaced = replacedInput("--sarif", options.sarif, inputs);
  }
  if (replaced.empty() && !options.html.empty() && options.html == options.sarif) {
    replaced = "--html and --sarif name the same file";
  }
  if (replaced.empty()) return true;
  *problem = replaced;
  return false;
}

// Writes the page; while watching, atomically and with its refresh.
bool writeRunPage(const RunOptions& options, const std::string& page, std::string* problem) {
  return options.watch ? writeWatchedPage(options.html, page, true, problem)
                       : writePageFile(options.html, page, problem);
}

// The configuration's findings, the same as `check` gives for the file: as
// text with their source lines, or as JSON records, one a line.
void writeConfigurationFindings(std::ostream& out, const ConfigCheck& check,
                                std::string_view source, const RunOptions& options) {
  if (!options.json) {
    writeDiagnostics(out, check.diagnostics, source, options.diagnostics.maxErrors, check.notKept);
    return;
  }
  const ShownFindings shown =
      shownFindings(check.diagnostics, options.diagnostics.maxErrors, check.notKept);
  for (std::size_t i = 0; i < shown.count; ++i) {
    nlohmann::ordered_json record;
    record["kind"] = "diagnostic";
    record.update(diagnosticJson(check.diagnostics[i]));
    out << jsonText(record) << "\n";
  }
  if (shown.errorsLeft + shown.warningsLeft > 0) {
    nlohmann::ordered_json record;
    record["kind"] = "diagnostics_not_shown";
    record["file"] = check.file;
    addNotShownJson(&record, shown);
    // The record's first keys, kept for a release beside the ones check's
    // summary has too.
    record["errors"] = shown.errorsLeft;
    record["warnings"] = shown.warningsLeft;
    out << jsonText(record) << "\n";
  }
}

int replay(const RunOptions& options, std::ostream& out, std::ostream& err,
           WatchRun* run = nullptr);

// Steps replayed for the module's sake alone (--quiet): nothing is kept.
class IgnoredSteps : public ReplaySink {
 public:
  void add(const SessionStep& /*step*/, const Frame* /*frame*/) override {}
};

}  // namespace

CommandOverview runOverview() {
  return overviewOf("run", kRunSummary, declareRunOptions);
}

int runCommand(const Arguments& args, std::ostream& out, std::ostream& err) {
  const char* const kPrefix = "kivcam-host run: ";
  RunOptions options;
  CommandLine line("run", kRunSummary);
  declareRunOptions(line, &options);
  if (const std::optional<int> status = line.parse(args, out, err)) return *status;
  if (!options.angle.empty() && options.view.empty()) {
    return line.usageError(err, "option --angle needs --view NAME");
  }
  std::string error;
  if (!applyDefaults(&options, &error) || !checkFiles(options, &error)) {
    err << kPrefix << lineSafeText(error) << "\n";
    return kExitUsage;
  }
  if (!options.watch) return replay(options, out, err);
  WatchedCommand watched;
  watched.name = "run";
  watched.files.push_back(configurationPath(options.root));
  if (options.view.empty()) watched.files.push_back(options.session);
  watched.page = options.html;
  watched.run = [&](std::ostream& runOut, std::ostream& runErr, WatchRun* run) {
    return replay(options, runOut, runErr, run);
  };
  return watchCommand(watched, out, err);
}

namespace {

// The findings shown of each file read, for --sarif.
class SarifFindings {
 public:
  void add(const std::string& file, const std::vector<Diagnostic>& findings, int maxErrors,
           const FindingsNotKept& notKept) {
    const std::size_t shown = shownFindings(findings, maxErrors, notKept).count;
    files_.emplace_back(
        file, std::vector<Diagnostic>(findings.begin(),
                                      findings.begin() + static_cast<std::ptrdiff_t>(shown)));
  }
  // Writes the log when --sarif asks for one; false with *problem set when it cannot.
  bool write(const RunOptions& options, std::string* problem) const {
    if (options.sarif.empty()) return true;
    std::vector<SarifFile> files;
    files.reserve(files_.size());
    for (const auto& [file, findings] : files_) files.push_back({file, &findings});
    return writeSarifFile(options.sarif, {kivcamVersion(), fileUri(userGuidePath())}, files,
                          problem);
  }

 private:
  std::vector<std::pair<std::string, std::vector<Diagnostic>>> files_;
};

// One replay of the session and its report.
int replay(const RunOptions& options, std::ostream& out, std::ostream& err, WatchRun* run) {
  const char* const kPrefix = "kivcam-host run: ";
  std::string error;
  WatchRun unwatched;
  if (run == nullptr) run = &unwatched;
  run->counted = true;
  // A problem that ends the run before its page is drawn: said on standard
  // error, and kept for the watch, whose page then says it is from an
  // earlier run.
  const auto fail = [&](const std::string& problem) {
    err << kPrefix << lineSafeText(problem) << "\n";
    run->pageNotDrawn = true;
    run->problems.push_back(problem);
  };
  std::vector<RunPageFindings> pageFindings;
  const Colors errColors(colorWanted(options.output.color, err));
  const bool quiet = options.output.quiet;

  // The whole session is read and checked before the module runs: a fault
  // anywhere in it replays nothing. This first reading keeps no steps (a
  // session of millions of steps costs a line); they are read again, one at a
  // time, as they are replayed.
  Session session;
  if (!options.view.empty()) {
    if (!viewSession(options, &session, &error)) {
      fail(error);
      ++run->errors;
      return kExitUsage;
    }
  } else if (!readSessionFile(options.session, &session, &error, [](const SessionStep&) {})) {
    fail("session file " + options.session + ": " + error);
    ++run->errors;
    return kExitUsage;
  }
  // The session's findings, at most --max-errors errors of them, as for a
  // configuration (--quiet drops warnings only: the errors decide the replay).
  if (quiet) keepErrorsOnly(&session.diagnostics, &session.notKept);
  // The file is not kept: each finding carries its source line already.
  std::ostringstream sessionFindings;
  writeDiagnostics(sessionFindings, session.diagnostics, std::string_view(),
                   options.diagnostics.maxErrors, session.notKept);
  err << errColors.finding(sessionFindings.str());
  SarifFindings sarif;
  if (options.view.empty()) {
    sarif.add(session.file, session.diagnostics, options.diagnostics.maxErrors, session.notKept);
    RunPageFindings found{session.file, session.diagnostics, session.notKept,
                          session.notKept.errors, session.notKept.warnings};
    for (const Diagnostic& d : session.diagnostics) {
      ++(d.severity == Severity::kError ? found.errors : found.warnings);
    }
    run->errors += found.errors;
    run->warnings += found.warnings;
    pageFindings.push_back(std::move(found));
  }
  if (!session.replayable()) {
    // The session's findings, each as its first line, ahead of the verdict.
    for (const Diagnostic& d : session.diagnostics) run->problems.push_back(formatDiagnostic(d));
    fail("nothing replayed: the session has errors");
    if (!sarif.write(options, &error)) err << kPrefix << lineSafeText(error) << "\n";
    return kExitUsage;
  }

  const std::unique_ptr<Plugin> plugin = Plugin::load(options.module, &error);
  if (!plugin) {
    fail(error);
    return kExitUsage;
  }
  // Where the replayed steps go. A page draws every frame and holds the
  // table, so with one the steps are kept and the report made from them
  // after it; without, the table's rows or the JSON lines are made as each
  // step is replayed, and nothing else of the step is kept.
  const bool page = !options.html.empty();
  ReplayedSteps replayed;
  std::unique_ptr<FrameTableWriter> table;
  std::unique_ptr<FrameJsonWriter> jsonLines;
  IgnoredSteps ignored;  // --quiet without a page: the replay alone
  ReplaySink* sink = page ? static_cast<ReplaySink*>(&replayed) : &ignored;
  if (!page && !quiet && options.json) {
    jsonLines = std::make_unique<FrameJsonWriter>(out);
    sink = jsonLines.get();
  } else if (!page && !quiet) {
    table = std::make_unique<FrameTableWriter>();
    sink = table.get();
  }
  {
    StandInHost host;
    host.setRoot(options.root);
    // Nothing is recorded: the run looks only at what each frame returns, and
    // a file of millions of values would make millions of records.
    host.setRecording(false);
    host.initModule(plugin->exports(), kReferenceNumber);
    // What is wrong with the configuration does not stop a preview: it is
    // shown, as `check` shows it, and the camera works with what it was given.
    auto explainer = std::make_shared<FallbackExplainer>();
    for (const ProcessedFile& file : host.processedFiles()) {
      // Only the findings shown are kept; the rest are counted.
      const FindingLimit limit = {options.diagnostics.maxErrors, false, !quiet};
      auto shared = std::make_shared<ConfigCheck>(
          checkConfiguration(*file.contents, file.displayName, true, limit));
      *explainer = FallbackExplainer(std::shared_ptr<const ConfigCheck>(shared));
      ConfigCheck& check = *shared;
      sarif.add(check.file, check.diagnostics, options.diagnostics.maxErrors, check.notKept);
      run->errors += check.errors;
      run->warnings += check.warnings;
      {
        // The page lists what the terminal shows: --quiet keeps the errors alone.
        RunPageFindings found{check.file, check.diagnostics, check.notKept, check.errors,
                              check.warnings};
        if (quiet) keepErrorsOnly(&found.diagnostics, &found.notKept);
        const std::size_t shown =
            shownFindings(found.diagnostics, options.diagnostics.maxErrors, found.notKept).count;
        for (std::size_t i = shown; i < found.diagnostics.size(); ++i) {
          ++(found.diagnostics[i].severity == Severity::kError ? found.notKept.errors
                                                               : found.notKept.warnings);
        }
        found.diagnostics.erase(found.diagnostics.begin() + static_cast<std::ptrdiff_t>(shown),
                                found.diagnostics.end());
        pageFindings.push_back(std::move(found));
      }
      if (options.json) {
        writeConfigurationFindings(out, check, *file.contents, options);
        continue;
      }
      // --quiet keeps the errors alone; colour on a terminal.
      if (quiet) keepErrorsOnly(&check.diagnostics, &check.notKept);
      std::ostringstream findings;
      writeConfigurationFindings(findings, check, *file.contents, options);
      err << errColors.finding(findings.str());
    }
    for (const std::string& problem : host.fileProblems()) {
      if (options.json) {
        nlohmann::ordered_json record;
        record["kind"] = "host_problem";
        record["severity"] = "warning";
        record["message"] = problem;
        out << jsonText(record) << "\n";
      } else if (!quiet) {
        err << kPrefix << errColors.warning("warning:") << " " << lineSafeText(problem) << "\n";
      }
    }
    if (!canReplay(host, session.counts, &error)) {
      plugin->exports().kill();
      fail("module " + options.module + ": " + error);
      if (!sarif.write(options, &error)) err << kPrefix << lineSafeText(error) << "\n";
      return kExitFindings;
    }
    StepReplayer replayer(host);
    Frame frame;
    const auto replayStep = [&](const SessionStep& step) {
      const bool view = replayer.replay(step, &frame);
      // A fallback frame's reason, from the explainer, which keeps its
      // answers for the names it met.
      if (view && !frame.placed && sink != &ignored) frame.reason = explainer->reason(frame.object);
      sink->add(step, view ? &frame : nullptr);
    };
    if (!options.view.empty()) {
      for (const SessionStep& step : session.steps) replayStep(step);
    } else {
      // The second reading hands each step on as its line is read, and
      // stops at an error: a file that no longer reads as it did when it was
      // checked changed in between.
      Session again;
      if (!readSessionFile(options.session, &again, &error, replayStep)) {
        error = "cannot be read again to be replayed: " + error;
      } else if (!again.replayable() || again.counts != session.counts) {
        error =
            "changed while it was replayed: the replay stopped where it no longer read as "
            "it did";
      }
    }
    plugin->exports().kill();
    if (!error.empty()) {
      fail("session file " + options.session + ": " + error);
      return kExitUsage;
    }
  }  // the host goes before the module is unloaded

  if (!sarif.write(options, &error)) {
    fail(error);
    return kExitUsage;
  }
  if (page && !writeRunPage(options,
                            runPage(replayed, {options.module, options.root,
                                               options.view.empty() ? options.session
                                                                    : "--view " + options.view,
                                               std::move(pageFindings)}),
                            &error)) {
    err << kPrefix << lineSafeText(error) << "\n";
    return kExitUsage;
  }
  if (quiet) return kExitOk;
  if (page && options.json) writeFrameJsonLines(out, replayed);
  if (page && !options.json) writeFrameTable(out, replayed, options.legend);
  if (jsonLines) jsonLines->flush();
  if (table && !table->write(out, options.legend, &error)) {
    out.flush();
    err << kPrefix << lineSafeText(error) << "\n";
    return kExitUsage;
  }
  out.flush();
  return kExitOk;
}

}  // namespace

}  // namespace kivhost
