/*
 * Turns a ValidationReport into its counts, its pass decision, text lines, a JSON document and
 * JUnit XML. The report is only read here, and the functions hand back values without printing.
 * waiverOf decides in one place what a waiver covers, and the pass decision, the contract state
 * and the writers of all three forms ask it. verdictLine, reportWarnings and rerunCommand are
 * shared in the same way, so text, JSON and XML carry the same words. Texts are made safe for
 * their form where they are put into it, so the report itself holds them raw.
 */
#include "host/validate/validate_report.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <string_view>
#include <system_error>
#include <utility>

#include "host/report/json_output.h"
#include "host/text/text_format.h"
#include "host/text/utf8_text.h"

namespace kivhost {
namespace {

// The statuses that JUnit counts under errors instead of failures. reportJunit asks this both for
// the totals and for the element it writes, so the two agree.
bool isError(ContractStatus status) {
  return status == ContractStatus::kCrashed || status == ContractStatus::kTimedOut ||
         status == ContractStatus::kHostError;
}

// "0.125": seconds with three decimals, whatever the locale.
std::string secondsText(double seconds) {
  char text[32];
  // A negative time is written as 0.000, and snprintf never writes past the 32 bytes.
  std::snprintf(text, sizeof text, "%.3f", seconds < 0 ? 0.0 : seconds);
  return text;
}

// "0.25": seconds with two decimals, as the text report gives a check's time.
std::string shortSecondsText(double seconds) {
  char text[32];
  // Two decimals make a check that took 0.004 s read 0.00.
  std::snprintf(text, sizeof text, "%.2f", seconds < 0 ? 0.0 : seconds);
  return text;
}

// The line that follows the shown output lines when there was more.
std::string moreOutputText(const CheckReport& check) {
  // outputLines counts all the lines, while output and outputTail hold those shown. With 20 first
  // lines, 5 last lines and 40 in all, the text names 15 more; a cut output adds the bytes that
  // were not kept.
  const std::size_t shown = check.output.size() + check.outputTail.size();
  // The sizes are unsigned, so the comparison must come before the subtraction: without it a count
  // below shown would wrap to a huge number.
  const std::size_t more = check.outputLines > shown ? check.outputLines - shown : 0;
  std::string text;
  if (more > 0) text = plural(more, "more line", "more lines");
  if (check.outputCut) {
    text += std::string(text.empty() ? "" : ", ") + plural(check.outputDropped, "byte", "bytes") +
            " not kept";
  }
  return text;
}

// The information number of a fact whose text is a whole decimal integer, as
// the host writes it; false for any other text, which a record forged on the
// channel can hold.
bool informationNumber(const std::pair<std::string, std::string>& fact, long long* number) {
  if (fact.first != "number" || fact.second.empty()) return false;
  const char* end = fact.second.data() + fact.second.size();
  // from_chars stops at the first character that is not a digit, so "12abc" stores 12 and still
  // gives false, because read.ptr is short of the end. Use *number only when the result is true. A
  // value too large for long long fails through read.ec.
  const std::from_chars_result read = std::from_chars(fact.second.data(), end, *number);
  return read.ec == std::errc() && read.ptr == end;
}

}  // namespace

int ValidationReport::count(ContractStatus status) const {
  int n = 0;
  for (const CheckReport& check : checks) n += check.status == status ? 1 : 0;
  return n;
}

// Counted by subtraction, so FAIL, CRASHED, TIMEOUT and ERROR all land here, and so would a status
// added later. With 21 checks, 13 passed and 1 skipped it gives 7. A waiver does not lower the
// number.
int ValidationReport::failed() const {
  return static_cast<int>(checks.size()) - passed() - skipped();
}

// The pointer leads into the waivers map, so it holds only as long as that entry does. A check
// that passed gives null even when a waiver names it; reportWarnings looks in the map itself to
// find that case.
const CheckWaiver* ValidationReport::waiverOf(const CheckReport& check) const {
  if (check.status == ContractStatus::kPassed) return nullptr;
  const auto found = waivers.find(check.name);
  return found == waivers.end() ? nullptr : &found->second;
}

// These checks are counted in failed() or skipped() as well: a waived crash adds one to failed()
// and one here.
int ValidationReport::waived() const {
  int n = 0;
  for (const CheckReport& check : checks) n += waiverOf(check) != nullptr ? 1 : 0;
  return n;
}

// A check's hazard plays no part here: an unwaived FAIL of such a check fails the run although
// keepsHostContract can still be true. A waiver covers any status, ERROR included, and with strict
// set it is the one thing that lets a SKIPPED check through.
bool ValidationReport::success() const {
  if (!notACameraModule.empty()) return false;
  for (const CheckReport& check : checks) {
    if (check.status == ContractStatus::kPassed || waiverOf(check) != nullptr) continue;
    if (check.status == ContractStatus::kSkipped && !strict) continue;
    return false;
  }
  return true;
}

namespace {

// What the checks say of the host contract, waivers apart.
struct ContractState {
  bool broken = false;        // a check of the host contract did not pass, and is not waived
  bool brokenWaived = false;  // one did not pass, and is waived
  int skipped = 0;            // the checks SKIPPED and not waived
};

// Sorts each check that did not pass into one of the three fields. A check with a hazard is left
// out for FAIL alone: when it crashes or times out it goes on and counts like any other.
ContractState contractState(const ValidationReport& report) {
  ContractState state;
  for (const CheckReport& check : report.checks) {
    if (check.status == ContractStatus::kPassed) continue;
    // A failed check of KivCam's own rule is a risk, not a broken contract.
    if (check.hazard != nullptr && check.status == ContractStatus::kFailed) continue;
    // The waiver is asked before the status, so a waived SKIPPED check sets brokenWaived and is
    // not in skipped.
    const bool waived = report.waiverOf(check) != nullptr;
    if (waived) {
      state.brokenWaived = true;
    } else if (check.status == ContractStatus::kSkipped) {
      ++state.skipped;
    } else {
      state.broken = true;
    }
  }
  return state;
}

}  // namespace

// Stricter than success(): a waiver lets the run pass but does not make the contract kept, and one
// unwaived SKIPPED check is enough for false, with or without strict.
bool ValidationReport::keepsHostContract() const {
  const ContractState state = contractState(*this);
  return notACameraModule.empty() && !state.broken && !state.brokenWaived && state.skipped == 0;
}

// The counts always come first; what follows is settled in a fixed order: host errors, then a file
// that is no camera module, then the contract and the hazards. The first two return at once, so no
// hazard is named after them.
std::string verdictLine(const ValidationReport& report) {
  std::string line = std::to_string(report.passed()) + " passed, " +
                     std::to_string(report.failed()) + " failed, " +
                     std::to_string(report.skipped()) + " skipped";
  // The waived checks are already in the failed and skipped numbers before this one, so the four
  // numbers can add up to more than the checks run.
  if (const int waived = report.waived(); waived > 0)
    line += ", " + std::to_string(waived) + " waived";
  line += ": ";
  // count() does not look at waivers, so even a waived ERROR withholds the verdict on the module.
  if (const int errors = report.count(ContractStatus::kHostError); errors > 0) {
    return line + "kivcam-host could not run " +
           plural(static_cast<std::size_t>(errors), "check", "checks") +
           " (ERROR): no verdict on the module";
  }
  if (!report.notACameraModule.empty()) {
    return line + "not a camera module: " + lineSafeText(report.notACameraModule);
  }
  const ContractState state = contractState(report);
  const bool keeps = report.keepsHostContract();
  // notACameraModule is empty from here on, so keeps is false only through the contract state. The
  // middle branch also takes the case of unwaived SKIPPED checks with no broken check at all,
  // waived or not.
  if (keeps) {
    line += report.allChecks ? "the module keeps the host contract"
                             : "the module keeps the host contract in the checks run";
  } else if (state.broken || !state.brokenWaived) {
    // A check SKIPPED without a waiver stands for the failure it follows.
    line += "the module breaks the host contract";
  } else {
    line += "the module breaks the host contract in waived checks only";
    // One waived crash and two unwaived SKIPPED checks end up here: broken is false and
    // brokenWaived true, so the line says "in waived checks only" and then names the 2 skipped.
    if (state.skipped > 0) {
      line += "; " + plural(static_cast<std::size_t>(state.skipped), "check", "checks") +
              " skipped" + (report.strict ? ", which --strict counts as failed" : "");
    }
  }
  // Each hazard is named once, in the order of the checks, however many checks share it. Waivers
  // are not asked: a waived FAIL still puts the results at risk.
  std::vector<std::string> hazards;
  for (const CheckReport& check : report.checks) {
    if (check.hazard == nullptr || check.status != ContractStatus::kFailed) continue;
    // The elements are std::string, so the texts are compared and not the pointers; two checks
    // with equal words in different storage fold into one.
    if (std::find(hazards.begin(), hazards.end(), check.hazard) == hazards.end()) {
      hazards.emplace_back(check.hazard);
    }
  }
  for (std::size_t i = 0; i < hazards.size(); ++i) {
    if (i == 0) {
      line += keeps ? ", but its results are at risk: " : ", and its results are at risk: ";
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
    // Pads the label to 11 columns: "  name:" has 7 characters and gets 4 blanks. A label of 11 or
    // more gets one blank, so the value never touches the colon; the test also keeps the unsigned
    // subtraction from wrapping.
    label.append(label.size() < 11 ? 11 - label.size() : 1, ' ');
    long long number = 0;
    // A fact that parses as a number is digits with at most a minus sign, so it needs neither
    // quotes nor lineSafeText. Every other text gets both.
    lines.push_back(label + (informationNumber(fact, &number)
                                 ? fact.second
                                 : "\"" + lineSafeText(fact.second) + "\""));
  }
  return lines;
}

std::string startLine(const ContractCheck& check) {
  return std::string("RUN ") + check.name + ": " + check.summary;
}

std::string shellQuoted(const std::string& argument) {
  // all_of is true for an empty range, so the empty argument is ruled out by hand: it must become
  // '' or the shell would drop it. A character outside the list costs only a pair of quotes, so
  // the list can stay short.
  const bool plain = !argument.empty() && std::all_of(argument.begin(), argument.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           std::string_view("_@%+=:,./-").find(c) != std::string_view::npos;
  });
  if (plain) return argument;
  // A control character or a byte that is not UTF-8 cannot stand in a line
  // of the report as it is: $'...' spells it as \xNN.
  if (lineSafeText(argument) != argument) {
    std::string quoted = "$'";
    for (const char c : argument) {
      // char can be signed, and then a byte from 0x80 up would compare as negative; the ranges
      // below need the unsigned value.
      const auto byte = static_cast<unsigned char>(c);
      // Backslash and quote are the two printable characters that mean something inside $'...', so
      // each gets a backslash. Once this form is chosen every byte from 0x80 up is escaped, those
      // of valid UTF-8 too.
      if (c == '\\' || c == '\'') {
        quoted += '\\';
        quoted += c;
      } else if (byte < 0x20 || byte == 0x7F || byte >= 0x80) {
        appendByteEscape(&quoted, byte);
      } else {
        quoted += c;
      }
    }
    return quoted + "'";
  }
  std::string quoted = "'";
  for (const char c : argument) {
    // Nothing can be escaped inside single quotes, so the quote is closed, an escaped one written,
    // and a new one opened: it's becomes 'it'\''s'.
    if (c == '\'') {
      quoted += "'\\''";
    } else {
      quoted += c;
    }
  }
  return quoted + "'";
}

std::string windowsQuoted(const std::string& argument) {
  // Backslashes alone need no quoting, so C:\dir\cam.dll comes back unchanged. An empty argument
  // goes on and becomes "".
  if (!argument.empty() && argument.find_first_of(" \t\"&|<>^") == std::string::npos) {
    return argument;
  }
  // Backslashes are literal unless they come before a quote: there each
  // stands doubled, and the quote escaped; so too before the closing quote.
  std::string quoted = "\"";
  // Backslashes are held back and counted, as how many to write depends on the character that ends
  // their run.
  std::size_t backslashes = 0;
  for (const char c : argument) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    if (c == '"') {
      // One backslash before a quote becomes three: two stand for the backslash and the third
      // escapes the quote.
      quoted.append(backslashes * 2 + 1, '\\');
    } else {
      quoted.append(backslashes, '\\');
    }
    backslashes = 0;
    quoted += c;
  }
  quoted.append(backslashes * 2, '\\');
  return quoted + "\"";
}

// Waivers are not asked, so a waived crash still gets its command. ERROR gets none, and neither
// does SKIPPED or PASS.
std::string rerunCommand(const ValidationReport& report, const CheckReport& check) {
  const bool failed = check.status == ContractStatus::kFailed ||
                      check.status == ContractStatus::kCrashed ||
                      check.status == ContractStatus::kTimedOut;
  if (report.rerun.empty() || !failed) return "";
  // The report's vector is copied before --only and the name are added, as the same base serves
  // every check.
  std::vector<std::string> arguments = report.rerun;
  arguments.emplace_back("--only");
  arguments.push_back(check.name);
  std::string command;
  for (const std::string& argument : arguments) {
    if (!command.empty()) command += ' ';
#if defined(_WIN32)
    command += lineSafeText(windowsQuoted(argument));
#else
    command += shellQuoted(argument);
#endif
  }
  return command;
}

std::vector<std::string> checkLines(const ValidationReport& report, const CheckReport& check) {
  const CheckWaiver* waiver = report.waiverOf(check);
  const std::string result = contractStatusText(check.status);
  // A SKIPPED check has no time, and the empty text also drops the brackets or the comma around it
  // in the status line below.
  const std::string time =
      check.status == ContractStatus::kSkipped ? "" : shortSecondsText(check.seconds) + " s";
  std::string status;
  if (waiver != nullptr) {
    status = "WAIVED " + check.name + " (" + result + (time.empty() ? "" : ", " + time) + ")";
  } else {
    status = result + " " + check.name + (time.empty() ? "" : " (" + time + ")");
  }
  std::vector<std::string> lines = {status};
  if (waiver != nullptr) {
    lines.push_back("  waiver:   " + lineSafeText(waiver->reason) + " (" +
                    lineSafeText(waiver->where) + ")");
  }
  // A SKIPPED check keeps its cause in seen, so that field is printed as the reason and expected
  // is left out.
  if (check.status == ContractStatus::kSkipped) {
    lines.push_back("  reason:   " + lineSafeText(check.seen));
  } else if (check.status != ContractStatus::kPassed) {
    lines.push_back("  expected: " + lineSafeText(check.expected));
    lines.push_back("  seen:     " + lineSafeText(check.seen));
  }
  // The information texts go under this one check whatever its status, after expected and seen and
  // before the rerun line. With no information nothing is added.
  if (check.name == std::string("info-record")) {
    const std::vector<std::string> facts = informationLines(report);
    lines.insert(lines.end(), facts.begin(), facts.end());
  }
  if (const std::string command = rerunCommand(report, check); !command.empty()) {
    lines.push_back("  rerun:    " + command);
  }
  return lines;
}

std::vector<std::string> outputLines(const CheckReport& check) {
  std::vector<std::string> lines;
  for (const std::string& output : check.output) {
    lines.push_back("  module output: " + lineSafeText(output));
  }
  // The note stands between the first and the last lines, where the lines it speaks of are
  // missing. It is the host's own text, so it needs no lineSafeText.
  const std::string more = moreOutputText(check);
  if (!more.empty()) lines.push_back("  module output: (" + more + ")");
  for (const std::string& output : check.outputTail) {
    lines.push_back("  module output: " + lineSafeText(output));
  }
  return lines;
}

namespace {

// A cut alone is enough, even when no line was counted. reportJson uses the same condition for its
// output keys.
bool printed(const CheckReport& check) {
  return check.outputLines > 0 || check.outputCut;
}

// The counts are compared as well as the lines, because closingLines prints a group from its first
// check alone: with equal lines but different counts, the "more lines" note would be wrong for the
// others.
bool sameOutput(const CheckReport& a, const CheckReport& b) {
  return a.output == b.output && a.outputTail == b.outputTail && a.outputLines == b.outputLines &&
         a.outputCut == b.outputCut && a.outputDropped == b.outputDropped;
}

std::string namesText(const std::vector<const CheckReport*>& checks) {
  std::string text;
  for (const CheckReport* check : checks) text += (text.empty() ? "" : ", ") + check->name;
  return text;
}

}  // namespace

std::vector<std::string> closingLines(const ValidationReport& report, bool listSkipsOfNonModule,
                                      bool onlyNotPassing) {
  std::vector<std::string> lines;
  // The checks SKIPPED for one cause, in one line.
  if (report.notACameraModule.empty() || listSkipsOfNonModule) {
    // The groups hold pointers into report.checks, valid for the length of this call. Each is
    // created with its first check, so front() always exists, and groups keep the order in which
    // their first checks stand in the report.
    std::vector<std::vector<const CheckReport*>> groups;
    for (const CheckReport& check : report.checks) {
      if (check.status != ContractStatus::kSkipped || report.waiverOf(check) != nullptr) continue;
      const auto group = std::find_if(groups.begin(), groups.end(),
                                      [&](const auto& g) { return g.front()->seen == check.seen; });
      if (group == groups.end()) {
        groups.push_back({&check});
      } else {
        group->push_back(&check);
      }
    }
    for (const auto& group : groups) {
      lines.push_back(group.size() == 1 ? "SKIPPED " + group.front()->name
                                        : "SKIPPED " + std::to_string(group.size()) +
                                              " checks: " + namesText(group));
      lines.push_back("  reason:   " + lineSafeText(group.front()->seen));
    }
  }
  // The module's output, once for all the checks that saw the same.
  std::vector<std::vector<const CheckReport*>> outputs;
  for (const CheckReport& check : report.checks) {
    // Only PASS is left out under onlyNotPassing: the output of a SKIPPED or waived check is still
    // shown.
    if (!printed(check) || (onlyNotPassing && check.status == ContractStatus::kPassed)) continue;
    const auto group = std::find_if(outputs.begin(), outputs.end(),
                                    [&](const auto& g) { return sameOutput(*g.front(), check); });
    if (group == outputs.end()) {
      outputs.push_back({&check});
    } else {
      group->push_back(&check);
    }
  }
  for (const auto& group : outputs) {
    lines.push_back(group.size() == 1
                        ? "module output in " + group.front()->name + ":"
                        : "module output, the same in " + std::to_string(group.size()) +
                              " checks: " + namesText(group));
    const std::vector<std::string> shown = outputLines(*group.front());
    lines.insert(lines.end(), shown.begin(), shown.end());
  }
  if (!onlyNotPassing) {
    for (const std::string& warning : reportWarnings(report))
      lines.push_back("warning: " + warning);
  }
  return lines;
}

std::vector<std::string> reportWarnings(const ValidationReport& report) {
  std::vector<std::string> warnings;
  // Counts the checks that printed, not the lines: a module that prints 50 lines in each of 3
  // checks gives 3, in a single warning.
  const auto printing =
      static_cast<std::size_t>(std::count_if(report.checks.begin(), report.checks.end(), printed));
  if (printing > 0) {
    warnings.push_back("the module writes to standard output or error (in " +
                       plural(printing, "check", "checks") +
                       "): a host shows none of it, as a windowed program has no console (the "
                       "text is lost), and a module is to log nothing; no check fails for it");
  }
  // A waiver that waives nothing would hide the next failure of its check.
  for (const CheckReport& check : report.checks) {
    // The map is searched directly, as waiverOf gives null for a check that passed, which is the
    // very case looked for.
    const auto waiver = report.waivers.find(check.name);
    if (check.status == ContractStatus::kPassed && waiver != report.waivers.end()) {
      warnings.push_back("the waiver of " + check.name + " (" + lineSafeText(waiver->second.where) +
                         ") is not needed: the check passed");
    }
  }
  return warnings;
}

std::string reportJson(const ValidationReport& report) {
  using nlohmann::ordered_json;
  // ordered_json keeps keys in the order they are added, so the order of the statements in this
  // function is the order in the document.
  ordered_json information = ordered_json::object();
  for (const auto& fact : report.information) {
    long long number = 0;
    if (informationNumber(fact, &number)) {
      // A fact name that comes twice keeps its first place and takes the last value. The JUnit
      // writer gives each its own property instead.
      information[fact.first] = number;
    } else {
      information[fact.first] = jsonSafeText(fact.second);
    }
  }
  ordered_json checks = ordered_json::array();
  for (const CheckReport& r : report.checks) {
    const CheckWaiver* waiver = report.waiverOf(r);
    ordered_json check = {{"name", r.name},
                          {"summary", jsonSafeText(r.summary)},
                          {"status", waiver != nullptr ? "WAIVED" : contractStatusText(r.status)}};
    // status then reads WAIVED, so result carries what really happened. These three keys are
    // absent for an unwaived check.
    if (waiver != nullptr) {
      check["result"] = contractStatusText(r.status);
      check["waiver"] = jsonSafeText(waiver->reason);
      check["waiver_at"] = jsonSafeText(waiver->where);
    }
    if (r.status == ContractStatus::kSkipped) {
      check["reason"] = jsonSafeText(r.seen);
    } else if (r.status != ContractStatus::kPassed) {
      check["expected"] = jsonSafeText(r.expected);
      check["seen"] = jsonSafeText(r.seen);
    }
    // Left out for a SKIPPED check, so that no reader takes 0 for a measured time.
    if (r.status != ContractStatus::kSkipped) check["seconds"] = r.seconds;
    if (const std::string command = rerunCommand(report, r); !command.empty()) {
      check["rerun"] = jsonSafeText(command);
    }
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
  if (!report.sandbox.empty()) {
    document["sandbox"] = {{"on", report.sandboxed}, {"detail", jsonSafeText(report.sandbox)}};
  }
  // null says that there are no information texts at all; the object built above would be an empty
  // {} in that case.
  if (report.information.empty()) {
    document["information"] = nullptr;
  } else {
    document["information"] = information;
  }
  document["checks"] = checks;
  document["passed"] = report.passed();
  document["failed"] = report.failed();
  document["skipped"] = report.skipped();
  document["waived"] = report.waived();
  document["strict"] = report.strict;
  document["verdict"] = jsonSafeText(verdictLine(report));
  ordered_json warnings = ordered_json::array();
  for (const std::string& warning : reportWarnings(report)) warnings.push_back(warning);
  document["warnings"] = warnings;
  if (!report.notACameraModule.empty()) {
    document["not_a_camera_module"] = jsonSafeText(report.notACameraModule);
  }
  // Every text above is valid UTF-8 already; jsonText is the writer that
  // cannot throw.
  return jsonText(document, 2);
}

std::string reportJunit(const ValidationReport& report) {
  int failures = 0, errors = 0;
  int skips = 0;
  // The waiver is asked first, so a waived crash counts as skipped here while report.failed()
  // still counts it as failed; these totals can therefore differ from the verdict's. A check that
  // passed adds to none of the three.
  for (const CheckReport& check : report.checks) {
    // A waived check is skipped, as CI systems know no waiver.
    if (report.waiverOf(check) != nullptr || check.status == ContractStatus::kSkipped) {
      ++skips;
    } else if (check.status == ContractStatus::kFailed) {
      ++failures;
    } else if (isError(check.status)) {
      ++errors;
    }
  }
  // The document has one suite, so the same attributes serve testsuites and testsuite.
  const std::string counts = " tests=\"" + std::to_string(report.checks.size()) + "\" failures=\"" +
                             std::to_string(failures) + "\" errors=\"" + std::to_string(errors) +
                             "\" skipped=\"" + std::to_string(skips) + "\" time=\"" +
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
  for (const std::string& warning : reportWarnings(report)) {
    xml += "      <property name=\"warning\" value=\"" + xmlSafeText(warning) + "\"/>\n";
  }
  xml += "    </properties>\n";
  for (const CheckReport& check : report.checks) {
    xml += "    <testcase classname=\"validate\" name=\"" + xmlSafeText(check.name) + "\" time=\"" +
           secondsText(check.seconds) + "\">\n";
    const std::string command = rerunCommand(report, check);
    // Joined raw and escaped once, where it is written; escaping here as well would do it twice.
    // Element bodies pass false to xmlSafeText, attribute values use its default.
    const std::string details = "expected: " + check.expected + "\nseen:     " + check.seen +
                                (command.empty() ? "" : "\nrerun:    " + command);
    // Asked before the status, in step with the totals above: a waived failure must not appear as
    // a failure element. Its body still gives expected, seen and the rerun command, or the reason
    // alone when the check was SKIPPED.
    if (const CheckWaiver* waiver = report.waiverOf(check)) {
      xml += std::string("      <skipped type=\"WAIVED\" message=\"") +
             xmlSafeText("waived (" + std::string(contractStatusText(check.status)) +
                         "): " + waiver->reason + " (" + waiver->where + ")") +
             "\">" +
             xmlSafeText(
                 check.status == ContractStatus::kSkipped ? "reason:   " + check.seen : details,
                 false) +
             "</skipped>\n";
    } else if (check.status == ContractStatus::kSkipped) {
      xml += "      <skipped message=\"" + xmlSafeText(check.seen) + "\"/>\n";
    } else if (check.status != ContractStatus::kPassed) {
      const char* element = isError(check.status) ? "error" : "failure";
      xml += std::string("      <") + element + " type=\"" + contractStatusText(check.status) +
             "\" message=\"" + xmlSafeText(check.seen) + "\">" + xmlSafeText(details, false) +
             "</" + element + ">\n";
    }
    if (!check.output.empty() || check.outputCut) {
      // First lines, note and last lines, in the order outputLines gives them but without its
      // prefix. The whole is escaped in one go.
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
