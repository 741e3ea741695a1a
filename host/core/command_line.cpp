#include "host/core/command_line.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <list>
#include <sstream>

#include "host/core/numbers.h"

namespace kivhost {
namespace {

constexpr std::size_t kLineWidth = 79;
// The help column starts at most here; longer option labels put their help
// on the line below.
constexpr std::size_t kMaxLabelColumn = 22;

enum class Kind { kFlag, kValue, kPositional, kPositionals, kHidden };

struct Declared {
  Kind kind;
  std::string name;       // "--module", or the positional's "FILE"
  std::string valueName;  // "PATH"; "" for flags
  std::string help;
  CLI::Option* option = nullptr;
};

// words laid out in lines of at most kLineWidth columns: the first line goes
// on from `column` (what is before it is already written), the others are
// indented by `indent`.
std::string wrapWords(const std::string& words, std::size_t column, std::size_t indent) {
  std::string laidOut;
  std::istringstream in(words);
  std::size_t used = column;
  bool lineEmpty = true;
  for (std::string word; in >> word;) {
    if (!lineEmpty && used + 1 + word.size() > kLineWidth) {
      laidOut += '\n';
      laidOut.append(indent, ' ');
      used = indent;
      lineEmpty = true;
    }
    if (!lineEmpty) {
      laidOut += ' ';
      ++used;
    }
    laidOut += word;
    used += word.size();
    lineEmpty = false;
  }
  return laidOut;
}

// The edit distance of a and b, for "did you mean".
std::size_t editDistance(const std::string& a, const std::string& b) {
  std::vector<std::size_t> row(b.size() + 1);
  for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    std::size_t diagonal = row[0];
    row[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::size_t above = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diagonal = above;
    }
  }
  return row[b.size()];
}

}  // namespace

struct CommandLine::Impl {
  std::string command;
  std::string summary;
  std::string footer;
  CLI::App app;
  std::vector<Declared> declared;
  // Values CLI11 keeps as texts until they are checked and converted.
  std::list<std::string> texts;
  // Run after parsing, in order: each answers an error message, or "".
  std::vector<std::function<std::string()>> checks;
  std::vector<std::pair<std::string, std::string>> exclusions;
  bool version = false;

  Impl(std::string name, std::string what)
      : command(std::move(name)), summary(std::move(what)), app(summary, "kivcam-host " + command) {
    // Unknown options and surplus arguments are kept, not thrown, so that the
    // error names them in this program's words.
    app.allow_extras();
    // Options are --name on Windows too: "/name" is a path there as well.
    app.allow_windows_style_options(false);
    app.set_help_flag("-h,--help");
    app.add_flag("--version", version);
  }

  Declared* find(const std::string& name) {
    for (Declared& d : declared) {
      if (d.name == name) return &d;
    }
    return nullptr;
  }

  std::string label(const Declared& d) const {
    switch (d.kind) {
      case Kind::kPositional:
        return "[" + d.name + "]";
      case Kind::kPositionals:
        return d.name + "...";
      case Kind::kValue:
        return d.name + " " + d.valueName;
      default:
        return d.name;
    }
  }

  // A close declared option for one that is not known, or "".
  std::string suggestion(const std::string& unknown) const {
    const std::string name = unknown.substr(0, unknown.find('='));
    std::string best;
    std::size_t bestDistance = 3;  // two slips at most
    std::vector<std::string> candidates = {"--help", "--version"};
    for (const Declared& d : declared) {
      if (d.kind == Kind::kFlag || d.kind == Kind::kValue) candidates.push_back(d.name);
    }
    for (const std::string& candidate : candidates) {
      const std::size_t distance = editDistance(name, candidate);
      if (distance < bestDistance) {
        bestDistance = distance;
        best = candidate;
      }
    }
    return best;
  }

  // What CLI11 threw, in this program's words.
  std::string describe(const CLI::ParseError& error) const {
    std::string what = error.what();
    const std::string name = what.substr(0, what.find(':'));
    if (error.get_name() == "ArgumentMismatch") return "option " + name + " needs a value";
    const std::string prefix = "Could not convert: ";
    if (error.get_name() == "ConversionError" && what.rfind(prefix, 0) == 0) {
      const std::size_t equals = what.find(" = ");
      if (equals != std::string::npos) {
        return "option " + what.substr(prefix.size(), equals - prefix.size()) +
               " takes no value, not '" + what.substr(equals + 3) + "'";
      }
    }
    return what;
  }
};

CommandLine::CommandLine(std::string command, std::string summary)
    : impl_(std::make_unique<Impl>(std::move(command), std::move(summary))) {}

CommandLine::~CommandLine() = default;

void CommandLine::flag(const std::string& name, bool* into, std::string help) {
  CLI::Option* option = impl_->app.add_flag(name, *into);
  impl_->declared.push_back({Kind::kFlag, name, "", std::move(help), option});
}

void CommandLine::text(const std::string& name, std::string* into, std::string valueName,
                       std::string help) {
  CLI::Option* option =
      impl_->app.add_option(name, *into)->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
  impl_->declared.push_back({Kind::kValue, name, std::move(valueName), std::move(help), option});
  impl_->checks.push_back([name, into, option] {
    return option->count() > 0 && into->empty()
               ? "option " + name + " needs a value, not an empty text"
               : std::string();
  });
}

void CommandLine::repeatedText(const std::string& name, std::vector<std::string>* into,
                               std::string valueName, std::string help) {
  // One value per occurrence, every occurrence kept: "--only a --only b".
  // No extra arguments: a value list would otherwise also take the words
  // after it ("--only keys KivCam.dll" would name two checks).
  CLI::Option* option = impl_->app.add_option(name, *into)
                            ->expected(1)
                            ->allow_extra_args(false)
                            ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
  impl_->declared.push_back({Kind::kValue, name, std::move(valueName), std::move(help), option});
  impl_->checks.push_back([name, into] {
    for (const std::string& value : *into) {
      if (value.empty()) return "option " + name + " needs a value, not an empty text";
    }
    return std::string();
  });
}

void CommandLine::integer(const std::string& name, int* into, std::string valueName, int min,
                          int max, std::string help, const std::string& takes) {
  std::string& value = impl_->texts.emplace_back();
  CLI::Option* option =
      impl_->app.add_option(name, value)->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
  impl_->declared.push_back({Kind::kValue, name, std::move(valueName), std::move(help), option});
  impl_->checks.push_back([=, &value] {
    if (option->count() == 0) return std::string();
    std::int32_t number = 0;
    if (!parseInteger(value, &number) || number < min || number > max) {
      return "option " + name + " " + takes + ", not '" + value + "'";
    }
    *into = number;
    return std::string();
  });
}

void CommandLine::choice(const std::string& name, const std::vector<std::string>& choices,
                         std::string valueName, std::string help,
                         const std::function<void(std::size_t)>& chosen) {
  std::string& value = impl_->texts.emplace_back();
  CLI::Option* option =
      impl_->app.add_option(name, value)->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
  impl_->declared.push_back({Kind::kValue, name, std::move(valueName), std::move(help), option});
  impl_->checks.push_back([=, &value] {
    if (option->count() == 0) return std::string();
    for (std::size_t i = 0; i < choices.size(); ++i) {
      if (value == choices[i]) {
        chosen(i);
        return std::string();
      }
    }
    std::string listed;
    for (std::size_t i = 0; i < choices.size(); ++i) {
      listed += (i == 0 ? "" : i + 1 == choices.size() ? " or " : ", ") + choices[i];
    }
    return "option " + name + " takes " + listed + ", not '" + value + "'";
  });
}

void CommandLine::hiddenText(const std::string& name, std::string* into) {
  CLI::Option* option = impl_->app.add_option(name, *into)->group("");
  impl_->declared.push_back({Kind::kHidden, name, "", "", option});
}

void CommandLine::positional(const std::string& name, std::string* into, std::string help) {
  CLI::Option* option = impl_->app.add_option(name, *into);
  impl_->declared.push_back({Kind::kPositional, name, "", std::move(help), option});
  impl_->checks.push_back([name, into, option] {
    return option->count() > 0 && into->empty() ? name + " is an empty text" : std::string();
  });
}

void CommandLine::positionals(const std::string& name, std::vector<std::string>* into,
                              std::string help) {
  CLI::Option* option = impl_->app.add_option(name, *into);
  impl_->declared.push_back({Kind::kPositionals, name, "", std::move(help), option});
}

void CommandLine::excludes(const std::string& name, const std::string& other) {
  impl_->exclusions.emplace_back(name, other);
}

void CommandLine::footer(std::string text) {
  impl_->footer = std::move(text);
}

// lead, then the options' items and the positionals' last, in lines of at
// most kLineWidth columns, the later ones indented to lead's end.
std::string CommandLine::synopsis(const std::string& lead) const {
  std::vector<std::string> items;
  for (const Declared& d : impl_->declared) {
    if (d.kind == Kind::kValue || d.kind == Kind::kFlag)
      items.push_back("[" + impl_->label(d) + "]");
  }
  for (const Declared& d : impl_->declared) {
    if (d.kind == Kind::kPositional || d.kind == Kind::kPositionals) {
      items.push_back(impl_->label(d));
    }
  }
  std::string laidOut = lead;
  std::size_t used = lead.size();
  for (const std::string& item : items) {
    if (used > lead.size() && used + 1 + item.size() > kLineWidth) {
      laidOut += "\n" + std::string(lead.size(), ' ');
      used = lead.size();
    } else if (used > lead.size() || lead.back() != ' ') {
      laidOut += ' ';
      ++used;
    }
    laidOut += item;
    used += item.size();
  }
  return laidOut;
}

CommandOverview CommandLine::overview() const {
  // As the program's list of commands shows it: indented by 2.
  const std::string synopsis = this->synopsis("  " + impl_->command + " ").substr(2);
  // The summary's first part, up to a colon, under the synopsis.
  const std::string& summary = impl_->summary;
  return {synopsis, "        " + wrapWords(summary.substr(0, summary.find(": ")), 8, 8)};
}

std::string CommandLine::usage() const {
  return synopsis("usage: kivcam-host " + impl_->command + " ");
}

std::string CommandLine::help() const {
  std::string help = usage() + "\n\n" + wrapWords(impl_->summary, 0, 0) + "\n";
  std::vector<Declared> shown = impl_->declared;
  shown.push_back({Kind::kFlag, "-h, --help", "", "show this text", nullptr});
  shown.push_back({Kind::kFlag, "--version", "", "show the version", nullptr});
  std::size_t column = 0;
  for (const Declared& d : shown) {
    if (d.kind != Kind::kHidden) column = std::max(column, 2 + impl_->label(d).size() + 2);
  }
  column = std::min(column, kMaxLabelColumn);
  const auto section = [&](const char* title, bool positionals) {
    std::string lines;
    for (const Declared& d : shown) {
      const bool positional = d.kind == Kind::kPositional || d.kind == Kind::kPositionals;
      if (d.kind == Kind::kHidden || positional != positionals) continue;
      std::string line = "  " + (positional ? d.name : impl_->label(d));
      if (line.size() + 2 > column) {
        line += "\n" + std::string(column, ' ');
      } else {
        line.append(column - line.size(), ' ');
      }
      lines += line + wrapWords(d.help, column, column) + "\n";
    }
    if (!lines.empty()) help += std::string("\n") + title + ":\n" + lines;
  };
  section("arguments", true);
  section("options", false);
  if (!impl_->footer.empty()) help += "\n" + impl_->footer;
  return help;
}

std::optional<int> CommandLine::parse(const Arguments& args, std::ostream& out, std::ostream& err) {
  Impl& impl = *impl_;
  // CLI11 would take the argument after "--name=" as the value: "--html= FILE"
  // would then write the page over FILE.
  for (const std::string& arg : args) {
    if (arg == "--") break;
    const Declared* declared = impl.find(arg.substr(0, arg.size() - 1));
    if (!arg.empty() && arg.back() == '=' && declared != nullptr &&
        declared->kind == Kind::kValue) {
      return usageError(err, "option " + declared->name + " needs a value, not an empty text");
    }
  }
  std::vector<std::string> reversed(args.rbegin(), args.rend());  // as CLI11 takes them
  try {
    impl.app.parse(reversed);
  } catch (const CLI::CallForHelp&) {
    out << help();
    return kExitOk;
  } catch (const CLI::ParseError& error) {
    return usageError(err, impl.describe(error));
  }
  for (const std::string& extra : impl.app.remaining()) {
    if (extra == "--") continue;  // what follows it is taken as arguments
    if (extra.size() > 1 && extra[0] == '-') {
      const std::string near = impl.suggestion(extra);
      return usageError(err, "unknown option '" + extra + "'" +
                                 (near.empty() ? "" : "; did you mean " + near + "?"));
    }
    return usageError(err, "unexpected argument '" + extra + "'");
  }
  if (impl.version) {
    out << "kivcam-host " << kivcamVersion() << "\n";
    return kExitOk;
  }
  for (const auto& check : impl.checks) {
    if (const std::string problem = check(); !problem.empty()) return usageError(err, problem);
  }
  for (const auto& [name, other] : impl.exclusions) {
    const Declared* a = impl.find(name);
    const Declared* b = impl.find(other);
    if (a != nullptr && b != nullptr && a->option->count() > 0 && b->option->count() > 0) {
      std::string message = "options " + name;
      message += " and " + other + " cannot be given together";
      return usageError(err, message);
    }
  }
  return std::nullopt;
}

int CommandLine::usageError(std::ostream& err, const std::string& message) const {
  err << "kivcam-host " << impl_->command << ": " << message << " (try kivcam-host "
      << impl_->command << " --help)\n";
  return kExitUsage;
}

void declareOutputOptions(CommandLine& line, OutputOptions* options) {
  line.flag("--quiet", &options->quiet,
            "print only what went wrong: no tables, passes or closing counts (for scripts, "
            "which read the exit status)");
  line.choice("--color", {"auto", "always", "never"}, "WHEN",
              "colour errors, warnings and verdicts: auto (the default: on a terminal, unless "
              "NO_COLOR is set), always or never",
              [options](std::size_t index) {
                options->color = index == 0   ? ColorWhen::kAuto
                                 : index == 1 ? ColorWhen::kAlways
                                              : ColorWhen::kNever;
              });
}

void declareMaxErrors(CommandLine& line, DiagnosticOptions* options) {
  line.integer("--max-errors", &options->maxErrors, "N", 0, 0x7FFFFFFF,
               "show at most N errors of the configuration, then how many more there are "
               "(default " +
                   std::to_string(DiagnosticOptions::kDefaultMaxErrors) + ", 0 for no limit)",
               "takes a number of errors (0 for no limit)");
}

}  // namespace kivhost
