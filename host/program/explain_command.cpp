// kivcam-host explain: the rules' table for people (text) and for programs
// (JSON), from the table itself.
#include "host/program/explain_command.h"

#include <algorithm>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/report/rules.h"
#include "host/text/text_format.h"
#include "host/text/utf8_text.h"

namespace kivhost {
namespace {

// Answers a question about one rule, or lists them all, from the table that rulesBegin, rulesEnd
// and findRule give access to. explainCommand parses the arguments into an ExplainOptions, then
// takes one of two paths: the list, or a single rule looked up by what the user typed. Each path
// ends in text or in JSON, and both JSON forms are built by ruleJson. A rule that is not found
// becomes a usage error with the nearest name or code. The options are declared in one function,
// which the parse and the program's list of commands share.
const char kExplainSummary[] =
    "Explains a rule of check, run and validate, named by its code or its name (as a "
    "finding's brackets give them), with a wrong example and its mended form; --list lists "
    "every rule.";

// help() appends this as it stands, without wrapping it, so the text brings its own line end.
const char kExplainFooter[] =
    "exit status: 0 success, 2 usage errors (a rule that is none, no rule and no --list)\n";

struct ExplainOptions {
  // Empty means that no rule was given: parse refuses an empty RULE, so the two cannot be
  // confused.
  std::string rule;
  bool list = false;
  bool json = false;
};

void declareExplainOptions(CommandLine& line, ExplainOptions* options) {
  line.positional("RULE", &options->rule, "a rule's code (C037) or name (duplicate-name)");
  line.flag("--list", &options->list, "list every rule: code, name, severity and summary");
  line.flag("--json", &options->json, "the rule, or the list, as JSON");
  // Comes after both declarations, since excludes looks the two up by name and CLI11 throws for a
  // name it does not have.
  line.excludes("--list", "RULE");
  line.footer(kExplainFooter);
}

// The word for JSON; fixSentence has the wording for people. With no default in the switch, a
// compiler that warns about switches can point out a new enumerator.
const char* fixText(FixCertainty fix) {
  switch (fix) {
    case FixCertainty::kCertain:
      return "certain";
    case FixCertainty::kGuess:
      return "guess";
    case FixCertainty::kNoFix:
      break;
  }
  return "none";
}

const char* fixSentence(FixCertainty fix) {
  switch (fix) {
    case FixCertainty::kCertain:
      return "its fix-it is certain (check --fix applies it)";
    case FixCertainty::kGuess:
      return "its fix-it is a guess (shown, never applied by check --fix)";
    case FixCertainty::kNoFix:
      break;
  }
  return "no fix-it";
}

const char* scopeText(RuleScope scope) {
  switch (scope) {
    case RuleScope::kSession:
      return "session";
    case RuleScope::kContract:
      return "contract";
    case RuleScope::kConfiguration:
      break;
  }
  return "configuration";
}

// text's words in lines of at most width columns (a longer word alone).
std::string wrapped(std::string_view text, std::size_t width) {
  std::string out;
  std::size_t column = 0;
  while (!text.empty()) {
    const std::size_t blank = text.find(' ');
    const std::string_view word = text.substr(0, blank);
    text = blank == std::string_view::npos ? std::string_view() : text.substr(blank + 1);
    // Blanks in a row or at the ends give empty words; skipping them leaves one blank between
    // words.
    if (word.empty()) continue;
    // The 1 is the blank before the word: at width 79 and column 75, a word of 3 still fits (79),
    // one of 4 (80) starts a new line.
    if (column > 0 && column + 1 + word.size() > width) {
      out += '\n';
      column = 0;
    }
    if (column > 0) {
      out += ' ';
      ++column;
    }
    out += word;
    column += word.size();
  }
  return out + "\n";
}

// An example's lines, indented, each shown as a finding's excerpt shows its
// line (bytes a reader cannot see escaped: a carriage return, a NUL).
std::string exampleLines(std::string_view example) {
  std::string out;
  while (!example.empty()) {
    const std::size_t end = example.find('\n');
    out += "    " + shownText(example.substr(0, end)) + "\n";
    // A line end closing the example leaves nothing to read, so it adds no empty line; one in the
    // middle does.
    example = end == std::string_view::npos ? std::string_view() : example.substr(end + 1);
  }
  return out;
}

// Differs from scopeText in one case: the example for a contract rule is headed as a module.
const char* exampleKind(RuleScope scope) {
  switch (scope) {
    case RuleScope::kSession:
      return "session";
    case RuleScope::kContract:
      return "module";
    case RuleScope::kConfiguration:
      break;
  }
  return "configuration";
}

std::string explanationText(const Rule& rule) {
  std::string out = std::string(rule.code) + " " + rule.name + ": " + rule.summary + "\n" + "a " +
                    scopeText(rule.scope()) + " rule; default severity " +
                    severityText(rule.severity) + "; " + fixSentence(rule.fix) + "\n\n" +
                    wrapped(rule.explanation, 79);
  // The examples go in pairs: without a wrong one, the right one is not shown either.
  if (!rule.wrong.empty()) {
    const char* kind = exampleKind(rule.scope());
    out += std::string("\nwrong (") + kind + "):\n" + exampleLines(rule.wrong) + "\nright (" +
           kind + "):\n" + exampleLines(rule.right);
  }
  return out;
}

// ordered_json keeps the keys in the order they are set here. whole adds the explanation and the
// examples.
nlohmann::ordered_json ruleJson(const Rule& rule, bool whole) {
  nlohmann::ordered_json json;
  json["code"] = rule.code;
  json["name"] = rule.name;
  json["scope"] = scopeText(rule.scope());
  json["severity"] = severityText(rule.severity);
  json["fix"] = fixText(rule.fix);
  json["summary"] = rule.summary;
  if (whole) {
    json["explanation"] = rule.explanation;
    // nlohmann's dump throws on a string that is not UTF-8, so the examples go through
    // jsonSafeText first.
    json["wrong"] = jsonSafeText(std::string(rule.wrong));
    json["right"] = jsonSafeText(std::string(rule.right));
  }
  return json;
}

// "; did you mean duplicate-name?" for the rule whose name (or code) is
// nearest to what was given, or "".
std::string nearestRule(const std::string& given) {
  // Filled completely before the views below are taken: a later push_back could move the strings
  // and leave the views dangling.
  std::vector<std::string> lowerCodes;
  for (const Rule* r = rulesBegin(); r != rulesEnd(); ++r)
    lowerCodes.push_back(asciiLower(r->code));
  std::vector<std::string_view> candidates;
  for (const Rule* r = rulesBegin(); r != rulesEnd(); ++r) candidates.emplace_back(r->name);
  for (const std::string& code : lowerCodes) candidates.emplace_back(code);
  const std::size_t nearest = nearestName(asciiLower(given), candidates, 3);
  if (nearest >= candidates.size()) return "";
  // Names come first, then codes in the same order, so the remainder is the rule's index: with 40
  // rules, 3 is the name of rule 3 and 43 its code.
  const Rule& rule = rulesBegin()[nearest % kRuleCount];
  return "; did you mean " + std::string(nearest < kRuleCount ? rule.name : rule.code) + "?";
}

}  // namespace

int explainCommand(const Arguments& args, std::ostream& out, std::ostream& err) {
  // Declared before line, which keeps pointers into it for parse to write through.
  ExplainOptions options;
  CommandLine line("explain", kExplainSummary);
  declareExplainOptions(line, &options);
  // A status is also set after --help or --version, with the text already written.
  if (const std::optional<int> status = line.parse(args, out, err)) return *status;
  if (options.list) {
    if (options.json) {
      nlohmann::ordered_json list = nlohmann::ordered_json::array();
      for (const Rule* r = rulesBegin(); r != rulesEnd(); ++r) list.push_back(ruleJson(*r, true));
      out << list.dump(2) << "\n";
      return kExitOk;
    }
    for (const Rule* r = rulesBegin(); r != rulesEnd(); ++r) {
      std::string name = r->name;
      // Pads to 28 columns but never cuts a longer name, which only pushes its own line to the
      // right.
      name.resize(std::max<std::size_t>(name.size(), 28), ' ');
      std::string severity = severityText(r->severity);
      // The padding is also the gap before the summary: a word of 7 letters leaves one blank.
      severity.resize(8, ' ');
      out << r->code << "  " << name << "  " << severity << r->summary << "\n";
    }
    return kExitOk;
  }
  // Also reached with --json alone, which names nothing to show.
  if (options.rule.empty()) {
    return line.usageError(err, "name a rule (its code or its name), or give --list");
  }
  const Rule* rule = findRule(options.rule);
  if (rule == nullptr) {
    return line.usageError(err, "no rule '" + options.rule + "'" + nearestRule(options.rule));
  }
  if (options.json) {
    out << ruleJson(*rule, true).dump(2) << "\n";
  } else {
    out << explanationText(*rule);
  }
  return kExitOk;
}

CommandOverview explainOverview() {
  // Declares the options on a scratch ExplainOptions without parsing, so the synopsis follows the
  // same declarations as --help.
  return overviewOf("explain", kExplainSummary, &declareExplainOptions);
}

}  // namespace kivhost
