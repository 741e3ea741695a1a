// kivcam-host validate [options] [MODULE]: every contract check against a
// module, each in a process of its own, reported PASS, FAIL, CRASHED or
// TIMEOUT, then "N passed, N failed". Exit 0 only when all pass.
//
// The hidden form `validate --module PATH --run-check NAME --result FILE` is
// the child's side: it runs one check and writes its verdict to FILE.
#include "host/validate/validate_command.h"

#include <filesystem>
#include <nlohmann/json.hpp>
#include <vector>

#include "host/core/module_loader.h"
#include "host/core/terminal_color.h"
#include "host/validate/child_runner.h"

namespace kivhost {
namespace {

// Long enough for a check under Wine, whose process start costs a second or
// two; a module that hangs is stopped after it.
constexpr int kDefaultTimeoutSeconds = 30;

const char kValidateSummary[] =
    "Holds a camera module to the host contract: every check runs in a process of its own and "
    "is reported PASS, FAIL, CRASHED or TIMEOUT, with what was expected and seen when it did "
    "not pass, then N passed, N failed.";

const char kValidateFooter[] =
    "exit status: 0 every check passed, 1 a check did not pass, 2 usage errors\n"
    "(unknown option, a module file that is missing or cannot be loaded)\n";

struct ValidateOptions {
  std::string module;
  std::string modulePositional;  // the module named without --module
  bool json = false;
  int timeoutSeconds = kDefaultTimeoutSeconds;
  OutputOptions output;
  std::string runCheck;  // the child's side
  std::string result;
};

void declareValidateOptions(CommandLine& line, ValidateOptions* options) {
  line.positional("MODULE", &options->modulePositional,
                  "the module to validate, as --module gives it");
  line.text("--module", &options->module, "PATH",
            "the module to validate (default: KivCam beside this program)");
  line.flag("--json", &options->json, "one JSON document instead of the text");
  line.integer("--timeout", &options->timeoutSeconds, "SECONDS", 1, 3600,
               "stop a check still running after this long and report it TIMEOUT (default " +
                   std::to_string(kDefaultTimeoutSeconds) + ")",
               "takes whole seconds from 1 to 3600");
  declareOutputOptions(line, &options->output);
  line.excludes("--json", "--quiet");
  line.hiddenText("--run-check", &options->runCheck);
  line.hiddenText("--result", &options->result);
  line.footer(kValidateFooter);
}

// One check's verdict; with quiet, only one that did not pass.
void printText(const CheckReport& r, const Colors& colors, bool quiet, std::ostream& out) {
  const bool passed = r.status == ContractStatus::kPassed;
  if (quiet && passed) return;
  const std::string status = contractStatusText(r.status);
  out << (passed ? colors.pass(status) : colors.fail(status)) << " " << r.name << "\n";
  if (!passed) {
    out << "  expected: " << r.expected << "\n";
    out << "  seen:     " << r.seen << "\n";
  }
}

nlohmann::json reportJson(const std::string& module, const std::vector<CheckReport>& reports,
                          int passed, int failed) {
  nlohmann::json checks = nlohmann::json::array();
  for (const CheckReport& r : reports) {
    nlohmann::json check = {
        {"name", r.name}, {"summary", r.summary}, {"status", contractStatusText(r.status)}};
    if (r.status != ContractStatus::kPassed) {
      check["expected"] = r.expected;
      check["seen"] = r.seen;
    }
    checks.push_back(check);
  }
  return {{"module", module}, {"checks", checks}, {"passed", passed}, {"failed", failed}};
}

}  // namespace

CommandOverview validateOverview() {
  ValidateOptions options;
  CommandLine line("validate", kValidateSummary);
  declareValidateOptions(line, &options);
  return line.overview();
}

int validateCommand(const Arguments& args, std::ostream& out, std::ostream& err) {
  ValidateOptions options;
  CommandLine line("validate", kValidateSummary);
  declareValidateOptions(line, &options);
  if (const std::optional<int> status = line.parse(args, out, err)) return *status;
  if (!options.modulePositional.empty()) {
    if (!options.module.empty() && options.module != options.modulePositional) {
      return line.usageError(err, "two modules given ('" + options.module + "' and '" +
                                      options.modulePositional + "'): one at a time");
    }
    options.module = options.modulePositional;
  }
  if (options.module.empty()) options.module = defaultModulePath();
  if (!options.runCheck.empty()) {
    if (options.result.empty()) {
      err << "kivcam-host validate: --run-check needs --result FILE\n";
      return kExitUsage;
    }
    return runCheckInThisProcess(options.module, options.runCheck, options.result);
  }
  if (options.module.empty()) {
    return line.usageError(err, "no module given and none found beside this program");
  }
  std::error_code error;
  if (!std::filesystem::is_regular_file(options.module, error)) {
    err << "kivcam-host validate: module " << options.module << ": no such file\n";
    return kExitUsage;
  }

  const Colors colors(colorWanted(options.output.color, out));
  std::vector<CheckReport> reports;
  int passed = 0, failed = 0;
  for (const ContractCheck& check : contractChecks()) {
    IsolatedCheckResult result = runCheckIsolated(options.module, check, options.timeoutSeconds);
    if (result.unloadable) {
      err << "kivcam-host validate: " << result.loadError << "\n";
      return kExitUsage;
    }
    const CheckReport& report = result.report;
    (report.status == ContractStatus::kPassed ? passed : failed) += 1;
    reports.push_back(report);
    if (!options.json) {
      printText(report, colors, options.output.quiet, out);
      out.flush();  // one line per check as it ends: a slow module shows where it is
    }
  }
  if (options.json) {
    out << reportJson(options.module, reports, passed, failed).dump(2) << "\n";
  } else if (!options.output.quiet) {
    out << passed << " passed, " << failed << " failed\n";
  }
  return failed == 0 ? kExitOk : kExitFindings;
}

}  // namespace kivhost
