// Suppression comments, found by their "kivcam-host:" (a search over the
// text, not a pass over every line), read, and matched with the findings.
#include "host/check/suppressions.h"

#include <algorithm>

#include "host/text/text_format.h"

namespace kivhost {
namespace {

constexpr std::string_view kMarker = "kivcam-host:";

bool isBlank(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f';
}

// Where line's comment starts ('#' or ';' outside quoted text, as the host's
// tokens end), or npos.
std::size_t commentStart(std::string_view line) {
  bool quoted = false;
  for (std::size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (quoted) {
      if (c == '\\' && i + 1 < line.size() && (line[i + 1] == '"' || line[i + 1] == '\\')) {
        ++i;
      } else if (c == '"') {
        quoted = false;
      }
    } else if (c == '"') {
      quoted = true;
    } else if (c == '#' || c == ';') {
      return i;
    }
  }
  return std::string_view::npos;
}

// "; did you mean outlier?" for the configuration rule nearest to word.
std::string nearestRuleName(const std::string& word) {
  std::vector<std::string_view> names;
  for (const Rule* r = rulesBegin(); r != rulesEnd(); ++r) {
    if (r->scope() == RuleScope::kConfiguration) names.emplace_back(r->name);
  }
  const std::size_t nearest = nearestName(asciiLower(word), names, 3);
  return nearest < names.size() ? "; did you mean " + std::string(names[nearest]) + "?" : "";
}

}  // namespace

Suppressions::Suppressions(std::string_view text, const std::string& fileName) : file_(fileName) {
  const std::string_view body = withoutByteOrderMark(text);
  std::int64_t lineNumber = 1;
  std::size_t counted = 0;  // newlines counted up to here
  for (std::size_t at = body.find(kMarker); at != std::string_view::npos;
       at = body.find(kMarker, at + kMarker.size())) {
    lineNumber += std::count(body.begin() + static_cast<std::ptrdiff_t>(counted),
                             body.begin() + static_cast<std::ptrdiff_t>(at), '\n');
    counted = at;
    const std::size_t lineStart =
        body.rfind('\n', at) == std::string_view::npos ? 0 : body.rfind('\n', at) + 1;
    std::size_t lineEnd = body.find('\n', at);
    if (lineEnd == std::string_view::npos) lineEnd = body.size();
    const std::string_view line = body.substr(lineStart, lineEnd - lineStart);
    const std::size_t comment = commentStart(line);
    const std::size_t marker = at - lineStart;
    if (comment == std::string_view::npos || comment >= marker) continue;
    // Only a comment that starts with the marker: "# a note on kivcam-host:" is prose.
    if (!std::all_of(line.begin() + static_cast<std::ptrdiff_t>(comment + 1),
                     line.begin() + static_cast<std::ptrdiff_t>(marker), isBlank)) {
      continue;
    }
    readDirective(line, lineNumber, marker + kMarker.size());
  }
}

void Suppressions::refuse(std::int64_t line, std::size_t column, std::size_t length, RuleId rule,
                          std::string message) {
  Diagnostic d(file_, line, static_cast<std::int64_t>(column) + 1, rule, std::move(message));
  d.length = std::max<std::size_t>(length, 1);
  refused_.push_back(std::move(d));
}

// The words of a directive after its marker: "allow", then rules separated
// by blanks or commas, up to the line's end.
void Suppressions::readDirective(std::string_view line, std::int64_t lineNumber, std::size_t at) {
  const auto word = [&](std::size_t* from) {
    while (*from < line.size() && (isBlank(line[*from]) || line[*from] == ',')) ++*from;
    std::size_t end = *from;
    while (end < line.size() && !isBlank(line[end]) && line[end] != ',') ++end;
    return std::string(line.substr(*from, end - *from));
  };
  std::size_t next = at;
  const std::string verb = word(&next);
  const std::size_t verbAt = next;
  if (verb != "allow") {
    refuse(lineNumber, verbAt, verb.size(), RuleId::kMalformedSuppression,
           "malformed suppression: expected 'allow' and the rules it allows after "
           "'kivcam-host:', as in '# kivcam-host: allow outlier'" +
               (verb.empty() ? std::string() : ", not " + quoteForMessage(verb)));
    return;
  }
  next += verb.size();
  bool named = false;
  for (;;) {
    std::string name = word(&next);
    const std::size_t nameAt = next;
    if (name.empty()) break;
    next += name.size();
    named = true;
    const Rule* rule = findRule(name);
    if (rule == nullptr) {
      refuse(lineNumber, nameAt, name.size(), RuleId::kMalformedSuppression,
             "malformed suppression: no rule " + quoteForMessage(name) + nearestRuleName(name));
    } else if (rule->scope() != RuleScope::kConfiguration) {
      refuse(lineNumber, nameAt, name.size(), RuleId::kMalformedSuppression,
             "malformed suppression: " + quoteForMessage(name) + " is a rule of " +
                 (rule->scope() == RuleScope::kSession ? "a session file" : "validate") +
                 ", not of a configuration");
    } else if (rule->severity != Severity::kWarning) {
      refuse(lineNumber, nameAt, name.size(), RuleId::kErrorSuppression,
             quoteForMessage(rule->name) +
                 " is a rule of errors: errors cannot be suppressed; mend the file instead");
    } else {
      allows_.push_back({rule->id, lineNumber, static_cast<std::int64_t>(nameAt) + 1, name.size()});
    }
  }
  if (!named) {
    refuse(lineNumber, next, 1, RuleId::kMalformedSuppression,
           "malformed suppression: 'allow' names no rule, as in '# kivcam-host: allow outlier'");
  }
}

bool Suppressions::allows(const Diagnostic& d) {
  if (allows_.empty() || ruleOf(d.rule).severity != Severity::kWarning) return false;
  // The suppressions of d's line and of the line before it.
  const auto first =
      std::lower_bound(allows_.begin(), allows_.end(), d.line - 1,
                       [](const Allow& a, std::int64_t line) { return a.line < line; });
  bool allowed = false;
  for (auto a = first; a != allows_.end() && a->line <= d.line; ++a) {
    if (a->rule == d.rule) {
      a->used = true;
      allowed = true;
    }
  }
  return allowed;
}

std::vector<Diagnostic> Suppressions::findings() const {
  std::vector<Diagnostic> findings = refused_;
  for (const Allow& a : allows_) {
    if (a.used) continue;
    Diagnostic d(file_, a.line, a.column, RuleId::kUnusedSuppression,
                 "the suppression of " + quoteForMessage(ruleOf(a.rule).name) +
                     " allows nothing: no warning of it on this line or the next");
    d.length = a.length;
    findings.push_back(std::move(d));
  }
  return findings;
}

}  // namespace kivhost
