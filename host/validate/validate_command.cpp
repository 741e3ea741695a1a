// kivcam-host validate [--module PATH] [--json] [--timeout SECONDS]: every
// contract check against a module, each in a process of its own, reported
// PASS, FAIL, CRASHED or TIMEOUT, then "N passed, N failed". Exit 0 only when
// all pass.
//
// The hidden form `validate --module PATH --run-check NAME --result FILE` is
// the child's side: it runs one check and writes its verdict to FILE.
#include "host/validate/validate_command.h"

#include <filesystem>
#include <nlohmann/json.hpp>
#include <vector>

#include "host/core/json_output.h"
#include "host/core/module_loader.h"
#include "host/core/program_path.h"
#include "host/validate/child_runner.h"

namespace kivhost {
namespace {

// Long enough for a check under Wine, whose process start costs a second or
// two; a module that hangs is stopped after it.
constexpr int kDefaultTimeoutSeconds = 30;

const char kUsageText[] = "usage: validate [--module PATH] [--json] [--timeout SECONDS]";

struct ValidateOptions {
  std::string module;
  bool json = false;
  int timeoutSeconds = kDefaultTimeoutSeconds;
  std::string runCheck;  // the child's side
  std::string result;
};

// Answers kExitOk, or the status to leave with after saying why on err.
int parseOptions(const Arguments& args, ValidateOptions* options, std::ostream& err) {
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    auto value = [&](std::string* into) {
      if (i + 1 >= args.size()) {
        err << "kivcam-host validate: " << arg << " needs a value (" << kUsageText << ")\n";
        return false;
      }
      *into = args[++i];
      return true;
    };
    if (arg == "--json") {
      options->json = true;
    } else if (arg == "--module") {
      if (!value(&options->module)) return kExitUsage;
    } else if (arg == "--run-check") {
      if (!value(&options->runCheck)) return kExitUsage;
    } else if (arg == "--result") {
      if (!value(&options->result)) return kExitUsage;
    } else if (arg == "--timeout") {
      std::string text;
      if (!value(&text)) return kExitUsage;
      std::int32_t seconds = 0;
      if (!parseInteger(text, &seconds) || seconds < 1 || seconds > 3600) {
        err << "kivcam-host validate: --timeout takes whole seconds from 1 to 3600, not '" << text
            << "'\n";
        return kExitUsage;
      }
      options->timeoutSeconds = seconds;
    } else {
      err << "kivcam-host validate: unknown argument '" << arg << "' (" << kUsageText << ")\n";
      return kExitUsage;
    }
  }
  return kExitOk;
}

void printText(const std::vector<CheckReport>& reports, std::ostream& out) {
  for (const CheckReport& r : reports) {
    out << contractStatusText(r.status) << " " << r.name << "\n";
    if (r.status != ContractStatus::kPassed) {
      out << "  expected: " << r.expected << "\n";
      out << "  seen:     " << r.seen << "\n";
    }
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

int validateCommand(const Arguments& args, std::ostream& out, std::ostream& err) {
  ValidateOptions options;
  if (const int status = parseOptions(args, &options, err); status != kExitOk) return status;
  if (options.module.empty()) options.module = defaultModulePath();
  if (!options.runCheck.empty()) {
    if (options.result.empty()) {
      err << "kivcam-host validate: --run-check needs --result FILE\n";
      return kExitUsage;
    }
    return runCheckInThisProcess(options.module, options.runCheck, options.result);
  }
  if (options.module.empty()) {
    err << "kivcam-host validate: no module given and none found beside this program ("
        << kUsageText << ")\n";
    return kExitUsage;
  }
  std::error_code error;
  if (!std::filesystem::is_regular_file(pathOf(options.module), error)) {
    err << "kivcam-host validate: module " << options.module << ": no such file\n";
    return kExitUsage;
  }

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
      printText({report}, out);
      out.flush();  // one line per check as it ends: a slow module shows where it is
    }
  }
  if (options.json) {
    out << jsonText(reportJson(options.module, reports, passed, failed), 2) << "\n";
  } else {
    out << passed << " passed, " << failed << " failed\n";
  }
  return failed == 0 ? kExitOk : kExitFindings;
}

}  // namespace kivhost
