#include "host/validate/validate_report.h"

#include <algorithm>
#include <cstdio>
#include <nlohmann/json.hpp>

#include "host/report/json_output.h"
#include "host/text/text_format.h"
#include "host/text/utf8_text.h"

namespace kivhost {
namespace {

bool isError(ContractStatus status) {
  return status == ContractStatus::kCrashed || status == ContractStatus::kTimedOut ||
         status == ContractStatus::kHostError;
}

// "0.125": seconds with three decimals, whatever the locale.
std::string secondsText(double seconds) {
  char text[32];
  std::snprintf(text, sizeof text, "%.3f", seconds < 0 ? 0.0 : seconds);
  return text;
}

// "0.25": seconds with two decimals, as the text report gives a check's time.
std::string shortSecondsText(double seconds) {
  char text[32];
  std::snprintf(text, sizeof text, "%.2f", seconds < 0 ? 0.0 : seconds);
  return text;
}

// The line that follows the shown output lines when there was more.
std::string moreOutputText(const CheckReport& check) {
  const std::size_t shown = check.output.size() + check.outputTail.size();
  const std::size_t more = check.outputLines > shown ? check.outputLines - shown : 0;
  std::string text;
  if (more > 0) text = plural(more, "more line", "more lines");
  if (check.outputCut) {
    text += std::string(text.empty() ? "" : ", ") + plural(check.outputDropped, "byte", "bytes") +
            " not kept";
  }
  return text;
}

}  // namespace

int ValidationReport::count(ContractStatus status) const {
  int n = 0;
  for (const CheckReport& check : checks) n += check.status == status ? 1 : 0;
  return n;
}

int ValidationReport::failed() const {
  return static_cast<int>(checks.size()) - passed() - skipped();
}

bool ValidationReport::keepsHostContract() const {
  if (!notACameraModule.empty() || skipped() > 0) return false;
  for (const CheckReport& check : checks) {
    const bool hazardOnly = check.hazard != nullptr && check.status == ContractStatus::kFailed;
    if (check.status != ContractStatus::kPassed && !hazardOnly) return false;
  }
  return true;
}

std::string verdictLine(const ValidationReport& report) {
  std::string line = std::to_string(report.passed()) + " passed, " +
                     std::to_string(report.failed()) + " failed, " +
                     std::to_string(report.skipped()) + " skipped: ";
  if (const int errors = report.count(ContractStatus::kHostError); errors > 0) {
    return line + "kivcam-host could not run " +
           plural(static_cast<std::size_t>(errors), "check", "checks") +
           " (ERROR): no verdict on the module";
  }
  if (!report.notACameraModule.empty()) {
    return line + "not a camera module: " + lineSafeText(report.notACameraModule);
  }
  if (report.keepsHostContract()) {
    line += report.allChecks ? "the module keeps the host contract"
                             : "the module keeps the host contract in the checks run";
  } else {
    line += "the module breaks the host contract";
  }
  std::vector<std::string> hazards;
  for (const CheckReport& check : report.checks) {
    if (check.hazard == nullptr || check.status != ContractStatus::kFailed) continue;
    if (std::find(hazards.begin(), hazards.end(), check.hazard) == hazards.end()) {
      hazards.emplace_back(check.hazard);
    }
  }
  for (std::size_t i = 0; i < hazards.size(); ++i) {
    if (i == 0) {
      line += report.keepsHostContract() ? ", but its results are at risk: "
                                         : ", and its results are at risk: ";
    } else {
      line += "; ";
    }
    line += hazards[i];
  }
  return line;
}

std::vector<std::string> headerLines(const ValidationReport& report) {
  std::vector<std::string> lines = {"Validating " + lineSafeText(report.module)};
  if (!report.noInformation.empty()) {
    lines.push_back("  information texts: " + report.noInformation);
  }
  return lines;
}

std::vector<std::string> informationLines(const ValidationReport& report) {
  std::vector<std::string> lines;
  for (const auto& fact : report.information) {
    std::string label = "  " + fact.first + ":";
    label.append(label.size() < 11 ? 11 - label.size() : 1, ' ');
    lines.push_back(
        label + (fact.first == "number" ? fact.second : "\"" + lineSafeText(fact.second) + "\""));
  }
  return lines;
}

std::string startLine(const ContractCheck& check) {
  return std::string("RUN ") + check.name + ": " + check.summary;
}

std::vector<std::string> checkLines(const CheckReport& check) {
  std::string status = std::string(contractStatusText(check.status)) + " " + check.name;
  if (check.status != ContractStatus::kSkipped)
    status += " (" + shortSecondsText(check.seconds) + " s)";
  std::vector<std::string> lines = {status};
  if (check.status == ContractStatus::kSkipped) {
    lines.push_back("  reason:   " + lineSafeText(check.seen));
  } else if (check.status != ContractStatus::kPassed) {
    lines.push_back("  expected: " + lineSafeText(check.expected));
    lines.push_back("  seen:     " + lineSafeText(check.seen));
  }
  for (const std::string& output : check.output) {
    lines.push_back("  module output: " + lineSafeText(output));
  }
  const std::string more = moreOutputText(check);
  if (!more.empty()) lines.push_back("  module output: (" + more + ")");
  for (const std::string& output : check.outputTail) {
    lines.push_back("  module output: " + lineSafeText(output));
  }
  return lines;
}

std::string reportJson(const ValidationReport& report) {
  using nlohmann::ordered_json;
  ordered_json information = ordered_json::object();
  for (const auto& fact : report.information) {
    if (fact.first == "number") {
      information[fact.first] = std::stoll(fact.second);
    } else {
      information[fact.first] = jsonSafeText(fact.second);
    }
  }
  ordered_json checks = ordered_json::array();
  for (const CheckReport& r : report.checks) {
    ordered_json check = {{"name", r.name},
                          {"summary", jsonSafeText(r.summary)},
                          {"status", contractStatusText(r.status)}};
    if (r.status == ContractStatus::kSkipped) {
      check["reason"] = jsonSafeText(r.seen);
    } else if (r.status != ContractStatus::kPassed) {
      check["expected"] = jsonSafeText(r.expected);
      check["seen"] = jsonSafeText(r.seen);
    }
    if (r.status != ContractStatus::kSkipped) check["seconds"] = r.seconds;
    if (r.outputLines > 0 || r.outputCut) {
      ordered_json output = ordered_json::array();
      for (const std::string& line : r.output) output.push_back(jsonSafeText(line));
      check["output"] = output;
      check["output_lines"] = r.outputLines;
      check["output_cut"] = r.outputCut;
      if (r.outputCut) {
        ordered_json tail = ordered_json::array();
        for (const std::string& line : r.outputTail) tail.push_back(jsonSafeText(line));
        check["output_tail"] = tail;
        check["output_not_kept"] = r.outputDropped;
      }
    }
    checks.push_back(check);
  }
  ordered_json document = {{"module", jsonSafeText(report.module)}};
  if (report.information.empty()) {
    document["information"] = nullptr;
  } else {
    document["information"] = information;
  }
  document["checks"] = checks;
  document["passed"] = report.passed();
  document["failed"] = report.failed();
  document["skipped"] = report.skipped();
  document["verdict"] = jsonSafeText(verdictLine(report));
  if (!report.notACameraModule.empty()) {
    document["not_a_camera_module"] = jsonSafeText(report.notACameraModule);
  }
  // Every text above is valid UTF-8 already; jsonText is the writer that
  // cannot throw.
  return jsonText(document, 2);
}

std::string reportJunit(const ValidationReport& report) {
  int failures = 0, errors = 0;
  for (const CheckReport& check : report.checks) {
    if (check.status == ContractStatus::kFailed) ++failures;
    if (isError(check.status)) ++errors;
  }
  const std::string counts = " tests=\"" + std::to_string(report.checks.size()) + "\" failures=\"" +
                             std::to_string(failures) + "\" errors=\"" + std::to_string(errors) +
                             "\" skipped=\"" + std::to_string(report.skipped()) + "\" time=\"" +
                             secondsText(report.seconds) + "\"";
  std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  xml += "<testsuites name=\"kivcam-host validate\"" + counts + ">\n";
  xml += "  <testsuite name=\"" + xmlSafeText(report.module) + "\"" + counts + ">\n";
  xml += "    <properties>\n";
  xml += "      <property name=\"module\" value=\"" + xmlSafeText(report.module) + "\"/>\n";
  for (const auto& fact : report.information) {
    xml += "      <property name=\"" + xmlSafeText(fact.first) + "\" value=\"" +
           xmlSafeText(fact.second) + "\"/>\n";
  }
  xml += "      <property name=\"verdict\" value=\"" + xmlSafeText(verdictLine(report)) + "\"/>\n";
  xml += "    </properties>\n";
  for (const CheckReport& check : report.checks) {
    xml += "    <testcase classname=\"validate\" name=\"" + xmlSafeText(check.name) + "\" time=\"" +
           secondsText(check.seconds) + "\">\n";
    if (check.status == ContractStatus::kSkipped) {
      xml += "      <skipped message=\"" + xmlSafeText(check.seen) + "\"/>\n";
    } else if (check.status != ContractStatus::kPassed) {
      const char* element = isError(check.status) ? "error" : "failure";
      xml += std::string("      <") + element + " type=\"" + contractStatusText(check.status) +
             "\" message=\"" + xmlSafeText(check.seen) + "\">" +
             xmlSafeText("expected: " + check.expected + "\nseen:     " + check.seen, false) +
             "</" + element + ">\n";
    }
    if (!check.output.empty() || check.outputCut) {
      std::string output;
      for (const std::string& line : check.output) output += line + "\n";
      const std::string more = moreOutputText(check);
      if (!more.empty()) output += "(" + more + ")\n";
      for (const std::string& line : check.outputTail) output += line + "\n";
      xml += "      <system-out>" + xmlSafeText(output, false) + "</system-out>\n";
    }
    xml += "    </testcase>\n";
  }
  xml += "  </testsuite>\n</testsuites>\n";
  return xml;
}

}  // namespace kivhost
