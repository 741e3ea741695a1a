// What the subcommands of kivcam-host share. Each takes the arguments after its
// name, writes its report to out and its errors to err, and answers the exit
// status: 0 success, 1 a finding (errors in a file, a failed check), 2 a usage
// error (unknown option, missing file).
//
// Each subcommand declares its options once, on a CommandLine: the name, the
// value's name and the help text. Parsing (CLI11), the usage line, --help and
// the program's list of commands all come from those declarations.
#ifndef KIVCAM_HOST_PROGRAM_COMMAND_LINE_H
#define KIVCAM_HOST_PROGRAM_COMMAND_LINE_H

#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "host/report/terminal_color.h"

namespace kivhost {

using Arguments = std::vector<std::string>;

// The project's version, as --version shows it.
const char* kivcamVersion();

constexpr int kExitOk = 0;
constexpr int kExitFindings = 1;
constexpr int kExitUsage = 2;

// How a subcommand writes for people: --quiet and --color.
struct OutputOptions {
  bool quiet = false;  // only what went wrong, no tables, passes or summaries
  ColorWhen color = ColorWhen::kAuto;
};

// How findings in a configuration are reported: --max-errors and --werror.
// The code that makes the findings reads them from here.
struct DiagnosticOptions {
  static constexpr int kDefaultMaxErrors = 20;
  int maxErrors = kDefaultMaxErrors;  // errors shown before the rest are counted; 0: no limit
  bool warningsAsErrors = false;
};

// What the program's own help says of a subcommand.
struct CommandOverview {
  std::string synopsis;  // "run [--module PATH] ...", from the options' declarations
  std::string summary;   // what it does, in lines indented by 8 columns
};

// One subcommand's command line. The declared targets keep their values when
// an option is not given, so they are the defaults; -h/--help and --version
// are declared by every command line.
class CommandLine {
 public:
  // command: the name after "kivcam-host"; summary: what it does, for the list
  // of commands and the top of --help.
  CommandLine(std::string command, std::string summary);
  ~CommandLine();
  CommandLine(const CommandLine&) = delete;
  CommandLine& operator=(const CommandLine&) = delete;

  // --name: sets *into to true.
  void flag(const std::string& name, bool* into, std::string help);
  // --name VALUE or --name=VALUE, an empty VALUE refused; the last one given counts.
  void text(const std::string& name, std::string* into, std::string valueName, std::string help);
  // --name VALUE, repeatable: every value given, in order, each not empty.
  void repeatedText(const std::string& name, std::vector<std::string>* into, std::string valueName,
                    std::string help);
  // A whole decimal number from min to max; takes says what, for the error
  // ("takes whole seconds").
  void integer(const std::string& name, int* into, std::string valueName, int min, int max,
               std::string help, const std::string& takes = "takes a whole number");
  // One of choices; chosen gets its index.
  void choice(const std::string& name, const std::vector<std::string>& choices,
              std::string valueName, std::string help,
              const std::function<void(std::size_t)>& chosen);
  // An option for the program's own use (validate's child side): parsed, never shown.
  void hiddenText(const std::string& name, std::string* into);
  // An optional argument that is not an option.
  void positional(const std::string& name, std::string* into, std::string help);
  // Any number of arguments that are not options, in order.
  void positionals(const std::string& name, std::vector<std::string>* into, std::string help);
  // Two options that cannot be given together.
  void excludes(const std::string& name, const std::string& other);
  // Text shown after the options in --help (already laid out in lines).
  void footer(std::string text);

  // "usage: kivcam-host run [--module PATH] ...", wrapped at 79 columns.
  std::string usage() const;
  // The whole of --help.
  std::string help() const;
  CommandOverview overview() const;

  // Parses args into the declared targets. Answers nothing when the command
  // is to go on; otherwise the exit status to leave with, having written
  // --help or --version to out, or a usage error to err.
  std::optional<int> parse(const Arguments& args, std::ostream& out, std::ostream& err);

  // Writes "kivcam-host CMD: MESSAGE (try kivcam-host CMD --help)", one line,
  // and answers kExitUsage.
  int usageError(std::ostream& err, const std::string& message) const;

 private:
  std::string synopsis(const std::string& lead) const;
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// A command's overview from its options' declarations: declare(line, &options)
// declares them, as the command itself does before it parses.
template <typename Options>
CommandOverview overviewOf(std::string command, std::string summary,
                           void (*declare)(CommandLine&, Options*)) {
  Options options;
  CommandLine line(std::move(command), std::move(summary));
  declare(line, &options);
  return line.overview();
}

// --quiet, with what it leaves out of this subcommand's output ("no
// warnings and no closing line"), and --color, with the same words in every
// subcommand.
void declareOutputOptions(CommandLine& line, OutputOptions* options, const char* quietLeavesOut);
// --max-errors N.
void declareMaxErrors(CommandLine& line, DiagnosticOptions* options);

// The name of names nearest to word, at most two edits away (the first of the
// nearest), or "": what a usage error suggests for a mistyped name.
std::string nearestChoice(const std::string& word, const std::vector<std::string>& names);
// "; did you mean NAME?" for nearestChoice's name, or "" when none is near.
std::string didYouMean(const std::string& word, const std::vector<std::string>& names);

}  // namespace kivhost

#endif  // KIVCAM_HOST_PROGRAM_COMMAND_LINE_H
