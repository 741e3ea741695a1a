// kivcam-host validate [--module PATH] [--json] [--junit FILE] [--timeout SECONDS]
//                      [--jobs N] [--list] [--verbose] [--only NAME]... [--skip NAME]...
//                      [--strict] [--waive FILE] [--in-process]
// Every contract check chosen against a module, each in a process of its own
// and as many at once as --jobs allows, reported PASS, FAIL, CRASHED, TIMEOUT,
// ERROR or SKIPPED (its prerequisite check did not pass or return), or WAIVED
// (--waive), then a verdict line. Exit 0 only when every check chosen passes
// or is waived (with --strict, a SKIPPED one fails the run too).
//
// --in-process runs one check (--only NAME) inside this process, without
// containment, so that a debugger stops where the module faults.
//
// The hidden form `validate --module PATH --run-check NAME` is the child's
// side: it reads its channel from standard input, runs one check and writes
// its verdict to the channel (host/validate/child_runner.h).
#include "host/validate/validate_command.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <filesystem>
#include <map>
#include <new>
#include <thread>
#include <vector>

#include "host/module/module_loader.h"
#include "host/program/program_path.h"
#include "host/report/json_output.h"
#include "host/report/output_file.h"
#include "host/report/terminal_color.h"
#include "host/text/system_path.h"
#include "host/text/text_format.h"
#include "host/text/utf8_text.h"
#include "host/validate/check_scheduler.h"
#include "host/validate/child_runner.h"
#include "host/validate/sandbox.h"
#include "host/validate/validate_report.h"
#include "host/validate/waivers.h"

namespace kivhost {
namespace {

// Long enough for a check under Wine, whose process start costs a second or
// two; a module that hangs is stopped after it.
constexpr int kDefaultTimeoutSeconds = 30;
constexpr int kMaxJobs = 256;

const char kValidateSummary[] =
    "Holds a camera module to the host contract: each check runs in a process of its own, as "
    "many at once as --jobs allows, and is reported PASS, FAIL, CRASHED, TIMEOUT, ERROR or "
    "SKIPPED (a check it needs did not pass or return), or WAIVED (--waive), with what was "
    "expected and seen and the command that runs it alone when it did not pass, then a verdict "
    "line.";

const char kValidateFooter[] =
    "a waiver file holds one line a check: its name and the reason it is accepted\n"
    "(\"placement known crash, fixed in 1.2\"); blank lines and lines starting with\n"
    "'#' are left alone\n"
    "\n"
    "exit status: 0 every check chosen passed (or is waived), 1 a check did not\n"
    "pass (with --strict, or was skipped) or the file is not a camera module, 2\n"
    "usage errors (unknown option, a missing module file, a waiver file refused),\n"
    "a check kivcam-host could not run (ERROR), or no sandbox with\n"
    "--sandbox=require\n"
    "\n"
    "What validate protects against: a careless or clever module that crashes,\n"
    "hangs, floods its output, ends the process (itself or through a copy it\n"
    "forks), closes, takes or writes to every handle it finds (PASS included),\n"
    "reads them back, or undoes a guard of the host's and leaves it so, is\n"
    "reported for it; in the sandbox (natively) every process it starts ends with\n"
    "the check, and it cannot reach the network or the homes, nor write outside a\n"
    "private /tmp. What it cannot protect against: a module written to deceive\n"
    "validate runs in the same process as the checks and can defeat any check\n"
    "made there (read the host's memory, seal a verdict of its own); in the\n"
    "sandbox a module still reads the rest of the file system and the\n"
    "environment, and can print what it reads into the report; without the\n"
    "sandbox it runs as you (docs/validate.md: what validate does not protect\n"
    "against).\n";

struct ValidateOptions {
  std::string module;
  std::string modulePositional;  // the module named without --module
  bool json = false;
  std::string junit;  // "": none
  int timeoutSeconds = kDefaultTimeoutSeconds;
  int jobs = 0;  // 0: the number of cores
  bool list = false;
  bool verbose = false;
  std::vector<std::string> only;
  std::vector<std::string> skip;
  bool strict = false;
  std::string waive;  // "": no waiver file
  bool inProcess = false;
  OutputOptions output;
  std::string runCheck;  // the child's side
  SandboxMode sandbox = SandboxMode::kAuto;
};

void declareValidateOptions(CommandLine& line, ValidateOptions* options) {
  line.positional("MODULE", &options->modulePositional,
                  "the module to validate, as --module gives it");
  line.text("--module", &options->module, "PATH",
            "the module to validate (default: KivCam beside this program)");
  line.flag("--json", &options->json, "one JSON document instead of the text");
  line.text("--junit", &options->junit, "FILE", "write the report as JUnit XML to FILE as well");
  line.integer("--timeout", &options->timeoutSeconds, "SECONDS", 1, 3600,
               "stop a check still running after this long and report it TIMEOUT (default " +
                   std::to_string(kDefaultTimeoutSeconds) + ")",
               "takes whole seconds from 1 to 3600");
  line.integer("--jobs", &options->jobs, "N", 1, kMaxJobs,
               "run up to N checks at once (default: the number of cores)",
               "takes a number of checks at a time from 1 to " + std::to_string(kMaxJobs));
  line.flag("--list", &options->list,
            "print the checks, their descriptions and what they need, and exit");
  line.flag("--verbose", &options->verbose,
            "also list the checks skipped because the file is not a camera module");
  line.repeatedText("--only", &options->only, "NAME", "run only the checks named (repeatable)");
  line.repeatedText("--skip", &options->skip, "NAME", "leave the checks named out (repeatable)");
  line.flag("--strict", &options->strict,
            "count a SKIPPED check as failed: the run fails unless every check ran");
  line.text("--waive", &options->waive, "FILE",
            "accept the checks FILE names, each with its reason: reported WAIVED with their "
            "result, they do not fail the run");
  line.flag("--in-process", &options->inProcess,
            "run the one check --only names inside this process, for a debugger (gdb --args, "
            "winedbg): containment is off, so there is no timeout and no memory limit, the "
            "module's output is not captured, and a crash ends validate itself");
  line.choice("--sandbox", {"auto", "off", "require"}, "WHEN",
              "run each check in a sandbox (natively bubblewrap: no network, the file system "
              "read-only but a private /tmp, the homes hidden, processes of its own): auto (the "
              "default) when it can be set up, off never, require or refuse to run",
              [options](std::size_t chosen) {
                options->sandbox = chosen == 1   ? SandboxMode::kOff
                                   : chosen == 2 ? SandboxMode::kRequire
                                                 : SandboxMode::kAuto;
              });
  declareOutputOptions(line, &options->output,
                       "the checks that did not pass, no passes and no closing line");
  line.excludes("--json", "--quiet");
  line.excludes("--in-process", "--skip");
  line.hiddenText("--run-check", &options->runCheck);
  line.footer(kValidateFooter);
}

void printList(std::ostream& out) {
  std::size_t width = 0;
  for (const ContractCheck& check : contractChecks()) {
    width = std::max(width, std::string(check.name).size());
  }
  for (const ContractCheck& check : contractChecks()) {
    std::string name = check.name;
    name.append(width + 2 - name.size(), ' ');
    out << name << check.summary;
    if (check.after != nullptr) {
      out << " (after " << check.after
          << (check.needs == Prerequisite::kPassed ? " passes)" : " returns)");
    }
    out << "\n";
  }
}

// The checks chosen by --only and --skip, in their registry order.
std::vector<const ContractCheck*> chosenChecks(const ValidateOptions& options) {
  std::vector<const ContractCheck*> chosen;
  for (const ContractCheck& check : contractChecks()) {
    const auto named = [&](const std::vector<std::string>& names) {
      return std::find(names.begin(), names.end(), check.name) != names.end();
    };
    if (!options.only.empty() && !named(options.only)) continue;
    if (named(options.skip)) continue;
    chosen.push_back(&check);
  }
  return chosen;
}

// The report's lines as they come. On a terminal a live line at the bottom
// says which checks run and for how long ("[3/26] keys (2 s)"), rewritten in
// place as they start and end, in place of their RUN lines, and each check's
// lines come as it ends. Elsewhere (a pipe, a file) the checks' lines come in
// the list's order, each check's together: its RUN line as soon as every
// check before it has been shown (so that a check that hangs is named while
// it hangs), then its status line and what follows once it ends.
class Printer {
 public:
  // silent: nothing at all (the JSON report stands alone); quiet: only the
  // lines of checks that did not pass; live: out is a terminal.
  Printer(std::ostream& out, bool silent, bool quiet, Colors colors, bool live,
          const std::vector<const ContractCheck*>& chosen)
      : out_(out),
        silent_(silent),
        quiet_(quiet),
        colors_(colors),
        live_(live && !silent),
        checks_(chosen.size()),
        width_(live_ ? static_cast<std::size_t>(std::max(20, terminalColumns(out) - 1)) : 79) {
    for (const ContractCheck* check : chosen) {
      index_[check->name] = entries_.size();
      entries_.push_back({check, false, false, false, {}});
    }
  }
  // A check's own lines, its status word coloured; none for a check whose
  // lines come with the closing ones (a SKIPPED one), which still counts as
  // ended.
  void check(const CheckReport& report, std::vector<std::string> texts) {
    ++ended_;
    const auto running = std::find_if(running_.begin(), running_.end(),
                                      [&](const Running& r) { return r.name == report.name; });
    if (running != running_.end()) running_.erase(running);
    const bool passed = report.status == ContractStatus::kPassed;
    if (!texts.empty()) {
      const std::size_t blank = texts[0].find(' ');
      const std::string status = texts[0].substr(0, blank);
      const std::string painted = passed               ? colors_.pass(status)
                                  : status == "WAIVED" ? colors_.warning(status)
                                                       : colors_.fail(status);
      texts[0] = painted + texts[0].substr(status.size());
    }
    if (quiet_ && passed) texts.clear();
    const auto found = index_.find(report.name);
    if (live_ || found == index_.end()) {
      emit(texts);
      return;
    }
    Entry& entry = entries_[found->second];
    entry.ended = true;
    entry.lines = std::move(texts);
    flush();
  }
  // A check that starts: a RUN line, or a name on the live line.
  void start(const ContractCheck& check) {
    if (live_) {
      running_.push_back({check.name, std::chrono::steady_clock::now()});
      emit({});
      return;
    }
    const auto found = index_.find(check.name);
    if (found != index_.end()) entries_[found->second].started = true;
    flush();
  }
  // Header lines: left out when quiet.
  void lines(const std::vector<std::string>& texts) {
    if (!quiet_) emit(texts);
  }
  // Lines after the checks: shown even when quiet.
  void closing(const std::vector<std::string>& texts) { emit(texts); }
  // Brings the live line's time up to date.
  void tick() {
    if (live_) emit({});
  }
  // Takes the live line away for good, before the closing lines.
  void done() {
    clearLive();
    live_ = false;
    out_.flush();
  }

 private:
  struct Running {
    std::string name;
    std::chrono::steady_clock::time_point started;
  };
  struct Entry {
    const ContractCheck* check;
    bool started;
    bool runShown;
    bool ended;
    std::vector<std::string> lines;
  };

  // The checks whose turn it is in the list's order: each one ended, with
  // its RUN line if it was started; then the RUN line of the next one, if it
  // runs already.
  void flush() {
    std::vector<std::string> texts;
    const auto run = [&](Entry& entry) {
      if (entry.started && !entry.runShown && !quiet_) texts.push_back(startLine(*entry.check));
      entry.runShown = true;
    };
    for (; next_ < entries_.size() && entries_[next_].ended; ++next_) {
      run(entries_[next_]);
      texts.insert(texts.end(), entries_[next_].lines.begin(), entries_[next_].lines.end());
    }
    if (next_ < entries_.size() && entries_[next_].started) run(entries_[next_]);
    if (!texts.empty()) emit(texts);
  }

  void emit(const std::vector<std::string>& texts) {
    if (silent_) return;
    const std::string live = live_ ? liveText() : "";
    if (texts.empty() && live == drawn_) return;  // the live line as it is
    clearLive();
    for (const std::string& text : texts) out_ << text << "\n";
    if (!live.empty()) out_ << "\r" << live;
    drawn_ = live;
    out_.flush();  // each line as it comes: a slow check shows where it is
  }
  // "[3/26] keys, placement (2 s)": the checks that ended of all, the ones
  // that run, and how long the first of them has run; no wider than the
  // terminal, so that it stays one line. "" when none runs.
  std::string liveText() const {
    if (running_.empty()) return "";
    std::string text = "[" + std::to_string(ended_) + "/" + std::to_string(checks_) + "] ";
    for (std::size_t i = 0; i < running_.size(); ++i) text += (i ? ", " : "") + running_[i].name;
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(
                             std::chrono::steady_clock::now() - running_.front().started)
                             .count();
    const std::string time = seconds > 0 ? " (" + std::to_string(seconds) + " s)" : "";
    if (text.size() + time.size() > width_) {
      text = text.substr(0, width_ > time.size() + 4 ? width_ - time.size() - 4 : 0) + " ...";
    }
    return text + time;
  }
  // Blanks the live line and returns to its start: plain characters only,
  // which every console takes.
  void clearLive() {
    if (drawn_.empty()) return;
    out_ << "\r" << std::string(drawn_.size(), ' ') << "\r";
    drawn_.clear();
  }

  std::ostream& out_;
  bool silent_;
  bool quiet_;
  Colors colors_;
  bool live_;
  std::size_t checks_;
  std::size_t ended_ = 0;
  std::vector<Running> running_;
  std::size_t width_;  // the live line's most characters
  std::string drawn_;  // the live line on the terminal, "" when none
  // Elsewhere than on a terminal: the chosen checks in the list's order, and
  // the first of them not shown yet.
  std::vector<Entry> entries_;
  std::map<std::string, std::size_t> index_;
  std::size_t next_ = 0;
};

// Runs check inside this process, as --in-process asks: no child, no limits.
// A crash or a hang in the module is validate's own.
CheckReport runCheckHere(const std::string& modulePath, const ContractCheck& check) {
  CheckReport report;
  report.name = check.name;
  report.summary = check.summary;
  CheckOutcome outcome;
  const auto started = std::chrono::steady_clock::now();
  try {
    outcome = check.run(modulePath);
  } catch (const std::bad_alloc&) {
    outcome.passed = false;
    outcome.expected = check.summary;
    outcome.seen = "the check ran out of memory";
  } catch (const std::exception& e) {
    outcome.passed = false;
    outcome.expected = check.summary;
    outcome.seen = std::string("the check stopped with an exception: ") + e.what();
  }
  report.seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  report.status = outcome.passed ? ContractStatus::kPassed : ContractStatus::kFailed;
  if (!outcome.passed) {
    report.expected = outcome.expected;
    report.seen = outcome.seen;
  }
  report.facts = outcome.facts;
  report.hazard = check.hazard;
  return report;
}

// The unknown check's usage error, with the nearest name.
std::string unknownCheck(const std::string& option, const std::string& name) {
  std::vector<std::string> names;
  for (const ContractCheck& check : contractChecks()) names.emplace_back(check.name);
  return option + ": no check is named '" + name + "'" + didYouMean(name, names) +
         " (kivcam-host validate --list shows them)";
}

}  // namespace

CommandOverview validateOverview() {
  return overviewOf("validate", kValidateSummary, declareValidateOptions);
}

int validateCommand(const Arguments& args, std::ostream& out, std::ostream& err) {
  ValidateOptions options;
  CommandLine line("validate", kValidateSummary);
  declareValidateOptions(line, &options);
  if (const std::optional<int> status = line.parse(args, out, err)) return *status;
  for (const std::vector<std::string>* names : {&options.only, &options.skip}) {
    for (const std::string& name : *names) {
      if (findContractCheck(name) == nullptr) {
        return line.usageError(err,
                               unknownCheck(names == &options.only ? "--only" : "--skip", name));
      }
    }
  }
  if (options.inProcess && options.only.size() != 1) {
    return line.usageError(err,
                           "--in-process runs one check, inside this process: name it with "
                           "--only NAME, once");
  }
  if (options.list) {
    printList(out);
    return kExitOk;
  }
  if (!options.modulePositional.empty()) {
    if (!options.module.empty() && options.module != options.modulePositional) {
      return line.usageError(err, "two modules given ('" + options.module + "' and '" +
                                      options.modulePositional + "'): one at a time");
    }
    options.module = options.modulePositional;
  }
  if (options.module.empty()) options.module = defaultModulePath();
  if (!options.runCheck.empty()) return runCheckInThisProcess(options.module, options.runCheck);
  if (options.module.empty()) {
    return line.usageError(err, "no module given and none found beside this program");
  }
  std::error_code error;
  if (!std::filesystem::is_regular_file(pathOf(options.module), error)) {
    err << "kivcam-host validate: module " << lineSafeText(options.module)
        << (std::filesystem::exists(pathOf(options.module), error) ? ": not a regular file\n"
                                                                   : ": no such file\n");
    return kExitUsage;
  }
  if (!options.junit.empty()) {
    const std::string replaced =
        replacedInput("--junit", options.junit, {{options.module, "the module"}});
    if (!replaced.empty()) {
      err << "kivcam-host validate: " << lineSafeText(replaced) << "\n";
      return kExitUsage;
    }
  }
  std::vector<Waiver> waivers;
  if (!options.waive.empty()) {
    std::string problem;
    if (!readWaivers(options.waive, &waivers, &problem)) {
      err << "kivcam-host validate: --waive " << lineSafeText(problem) << "\n";
      return kExitUsage;
    }
  }
  std::vector<const ContractCheck*> chosen = chosenChecks(options);
  if (chosen.empty()) {
    err << "kivcam-host validate: --only and --skip leave no check to run\n";
    return kExitUsage;
  }
  if (options.jobs == 0) {
    options.jobs = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  }
  options.jobs = std::min(options.jobs, static_cast<int>(chosen.size()));
  // In this process (--in-process) no check has a process of its own to
  // put in the sandbox.
  setSandboxMode(options.inProcess ? SandboxMode::kOff : options.sandbox);
  SandboxState sandbox = sandboxState();
  if (options.inProcess) sandbox.detail = "off (--in-process)";
  if (options.sandbox == SandboxMode::kRequire && !sandbox.on) {
    err << "kivcam-host validate: --sandbox=require: the sandbox is " << sandbox.detail << "\n";
    return kExitUsage;
  }
  // Without its temporary files validate can run no check: its own failure,
  // not a verdict on the module. In this process it needs none.
  if (std::string problem; !options.inProcess && !canMakeTemporaryFile(&problem)) {
    err << "kivcam-host validate: ERROR: " << problem << "\n";
    return kExitUsage;
  }

  ValidationReport report;
  report.module = options.module;
  report.allChecks = chosen.size() == contractChecks().size();
  report.strict = options.strict;
  for (const Waiver& waiver : waivers) {
    const bool named = std::any_of(chosen.begin(), chosen.end(),
                                   [&](const ContractCheck* c) { return waiver.check == c->name; });
    if (named) {
      report.waivers[waiver.check] = {waiver.reason,
                                      options.waive + ":" + std::to_string(waiver.line)};
    }
  }
  if (!options.inProcess) {
    // The command that runs one of the checks again, alone, from any folder.
    std::filesystem::path module = std::filesystem::absolute(pathOf(options.module), error);
    module.make_preferred();
    report.rerun = {programPath(), "validate", "--module",
                    error ? options.module : utf8Of(module.lexically_normal())};
    if (options.timeoutSeconds != kDefaultTimeoutSeconds) {
      report.rerun.insert(report.rerun.end(),
                          {"--timeout", std::to_string(options.timeoutSeconds)});
    }
    // A check run outside the sandbox, or only inside it, is run so again.
    if (options.sandbox == SandboxMode::kOff) report.rerun.emplace_back("--sandbox=off");
    if (options.sandbox == SandboxMode::kRequire) report.rerun.emplace_back("--sandbox=require");
  }
  const bool readsInformation =
      std::any_of(chosen.begin(), chosen.end(),
                  [](const ContractCheck* c) { return c->name == std::string(kInformationCheck); });
  if (!readsInformation) report.noInformation = "not read (info-record not chosen)";
  const bool colors = colorWanted(options.output.color, out);
  Printer printer(out, options.json, options.output.quiet, Colors(colors),
                  !options.json && !options.inProcess && isTerminal(out), chosen);
  const std::string plan =
      options.inProcess
          ? "1 check, in this process: containment is off (no timeout, no memory limit, the "
            "module's output not captured; a crash ends validate)"
          : plural(chosen.size(), "check", "checks") + ", up to " + std::to_string(options.jobs) +
                " at a time, each stopped after " + std::to_string(options.timeoutSeconds) + " s";
  // The header comes first, before any check loads the module: a module
  // that hangs as it is loaded leaves it on the screen, with the check that
  // waits on it.
  std::vector<std::string> header = headerLines(report);
  if (!options.waive.empty()) {
    header.push_back("  waivers: " + std::to_string(report.waivers.size()) +
                     " of the checks chosen, from " + lineSafeText(options.waive));
  }
  report.sandboxed = sandbox.on;
  report.sandbox = sandbox.detail;
  header.push_back("  sandbox: " + sandbox.detail);
  header.push_back(plan);
  printer.lines(header);
  const auto onVerdict = [&](const CheckReport& check) {
    if (check.name == std::string(kInformationCheck)) {
      report.information = check.facts;  // the scheduler notes them only after this
    }
    // A SKIPPED check (not waived) comes with the closing lines, folded with
    // the others skipped for the same reason.
    const bool folded =
        check.status == ContractStatus::kSkipped && report.waiverOf(check) == nullptr;
    printer.check(check, folded ? std::vector<std::string>() : checkLines(report, check));
  };
  const auto started = std::chrono::steady_clock::now();
  if (options.inProcess) {
    const ContractCheck& check = *chosen.front();
    printer.start(check);
    report.checks = {runCheckHere(options.module, check)};
    if (check.name == std::string(kInformationCheck)) {
      report.information = report.checks.front().facts;
      if (report.information.empty()) report.noInformation = "none (info-record FAIL)";
    }
    onVerdict(report.checks.front());
  } else {
    CheckScheduler scheduler({options.module, options.timeoutSeconds, options.jobs}, chosen,
                             &report);
    scheduler.onStart = [&](const ContractCheck& check) { printer.start(check); };
    scheduler.onVerdict = onVerdict;
    scheduler.onTick = [&] { printer.tick(); };
    scheduler.run();
  }
  printer.done();
  report.seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();

  if (options.json) {
    out << reportJson(report) << "\n";
  } else {
    // A file that is not a camera module has one verdict, that of exports:
    // the checks skipped for it are listed only when asked for.
    printer.closing(closingLines(report, options.verbose, options.output.quiet));
    if (!options.output.quiet) out << verdictLine(report) << "\n";
  }
  std::string problem;
  if (!options.junit.empty() &&
      !writeOutputFile(options.junit, reportJunit(report), "the JUnit report", &problem)) {
    err << "kivcam-host validate: " << lineSafeText(problem) << "\n";
    return kExitUsage;
  }
  // A check kivcam-host could not run (ERROR) is its own failure.
  if (report.count(ContractStatus::kHostError) > 0) return kExitUsage;
  return report.success() ? kExitOk : kExitFindings;
}

}  // namespace kivhost
