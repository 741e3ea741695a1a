// Suppression comments: "# kivcam-host: allow RULE..." in a configuration
// allows the warnings of those rules on its own line and on the line after
// it. Only warnings: a suppression of an error rule is an error itself, as is
// one written amiss; one that allows nothing is a warning.
#ifndef KIVCAM_HOST_CHECK_SUPPRESSIONS_H
#define KIVCAM_HOST_CHECK_SUPPRESSIONS_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "host/report/diagnostic.h"

namespace kivhost {

class Suppressions {
 public:
  // The suppressions of text (fileName as findings name it). Only a comment
  // whose first word is "kivcam-host:" is one.
  Suppressions(std::string_view text, const std::string& fileName);

  // Whether a suppression allows d (a warning of a rule it names, on its
  // line or the line before d's); the suppression is then used.
  bool allows(const Diagnostic& d);

  // The findings of the suppressions themselves, once the file's findings
  // have all been asked about: those written amiss, those of error rules,
  // those that allowed nothing.
  std::vector<Diagnostic> findings() const;

 private:
  struct Allow {
    RuleId rule;
    std::int64_t line;
    std::int64_t column;  // of the rule's name, in bytes
    std::size_t length;
    bool used = false;
  };
  void readDirective(std::string_view line, std::int64_t lineNumber, std::size_t at);
  void refuse(std::int64_t line, std::size_t column, std::size_t length, RuleId rule,
              std::string message);

  std::string file_;
  std::vector<Allow> allows_;  // in file order
  std::vector<Diagnostic> refused_;
};

}  // namespace kivhost

#endif  // KIVCAM_HOST_CHECK_SUPPRESSIONS_H
