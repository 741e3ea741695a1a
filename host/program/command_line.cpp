// The subcommands' command lines on CLI11: its options, exclusions, ranges and
// choices, with a help layout of this program's own (a CLI::Formatter) and
// usage errors in this program's words. What CLI11 lacks is added here: the
// "did you mean" of an unknown option, the refusal of "--name=" with nothing
// after it, and whole decimal numbers only.
#include "host/program/command_line.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <map>
#include <sstream>
#include <string_view>

#include "host/text/numbers.h"
#include "host/text/text_format.h"
#include "host/text/utf8_text.h"

namespace kivhost {
namespace {

constexpr std::size_t kLineWidth = 79;
// The help column starts at most here; longer option labels put their help
// on the line below.
constexpr std::size_t kMaxLabelColumn = 22;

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

bool isHidden(const CLI::Option* option) {
  return option->get_group().empty();
}
bool takesValue(const CLI::Option* option) {
  return option->nonpositional() && option->get_items_expected_max() > 0;
}

// "--module PATH", "--json", "-h, --help"; a positional as "[FILE]", or
// "FILE..." when it takes any number.
std::string optionLabel(const CLI::Option* option) {
  if (!option->nonpositional()) {
    const std::string name = option->get_name();
    return option->get_expected_max() > 1 ? name + "..." : "[" + name + "]";
  }
  std::string names = option->get_name(false, true);
  for (std::size_t at = names.find(','); at != std::string::npos; at = names.find(',', at + 2)) {
    names.insert(at + 1, " ");
  }
  return takesValue(option) ? names + " " + option->get_option_text() : names;
}

// The help layout: the usage line, the summary, the arguments and the options
// (-h/--help and --version last) with their help in one column, the footer.
class HelpLayout : public CLI::Formatter {
 public:
  // lead, then the options' items and the positionals' last, in lines of at
  // most kLineWidth columns, the later ones indented to lead's end.
  static std::string synopsis(const CLI::App& app, const std::string& lead) {
    std::vector<std::string> items;
    for (const CLI::Option* option : shown(app)) {
      if (option->nonpositional() && !isCommon(app, option))
        items.push_back("[" + optionLabel(option) + "]");
    }
    for (const CLI::Option* option : shown(app)) {
      if (!option->nonpositional()) items.push_back(optionLabel(option));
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

  std::string make_usage(const CLI::App* app, std::string name) const override {
    return synopsis(*app, "usage: " + name + " ");
  }

  std::string make_help(const CLI::App* app, std::string name, CLI::AppFormatMode) const override {
    std::string help =
        make_usage(app, name) + "\n\n" + wrapWords(app->get_description(), 0, 0) + "\n";
    const std::vector<const CLI::Option*> options = shown(*app);
    std::size_t column = 0;
    for (const CLI::Option* option : options)
      column = std::max(column, 2 + optionLabel(option).size() + 2);
    column = std::min(column, kMaxLabelColumn);
    const auto section = [&](const char* title, bool positionals) {
      std::string lines;
      for (const CLI::Option* option : options) {
        if (option->nonpositional() == positionals) continue;
        std::string line = "  " + (positionals ? option->get_name() : optionLabel(option));
        if (line.size() + 2 > column) {
          line += "\n" + std::string(column, ' ');
        } else {
          line.append(column - line.size(), ' ');
        }
        lines += line + wrapWords(option->get_description(), column, column) + "\n";
      }
      if (!lines.empty()) help += std::string("\n") + title + ":\n" + lines;
    };
    section("arguments", true);
    section("options", false);
    if (!app->get_footer().empty()) help += "\n" + app->get_footer();
    return help;
  }

 private:
  // -h/--help and --version: every command's, shown after its own.
  static bool isCommon(const CLI::App& app, const CLI::Option* option) {
    return option == app.get_help_ptr() || option->get_name() == "--version";
  }
  // The options help shows, in the order it shows them.
  static std::vector<const CLI::Option*> shown(const CLI::App& app) {
    std::vector<const CLI::Option*> options =
        app.get_options([](const CLI::Option* option) { return !isHidden(option); });
    std::stable_partition(options.begin(), options.end(),
                          [&](const CLI::Option* option) { return !isCommon(app, option); });
    return options;
  }
};

}  // namespace

struct CommandLine::Impl {
  std::string command;
  CLI::App app;
  bool version = false;
  // The two options of each exclusion, in the order declared: for the message.
  std::vector<std::pair<const CLI::Option*, const CLI::Option*>> exclusions;
  // What a refused value is told, by option; and the option CLI11 checked
  // last and its value: a refusal or a failed conversion is about them.
  std::map<const CLI::Option*, std::function<std::string(const std::string&)>> refusals;
  const CLI::Option* checked = nullptr;
  std::string checkedValue;

  Impl(std::string name, std::string summary)
      : command(std::move(name)), app(std::move(summary), "kivcam-host " + command) {
    // Unknown options and surplus arguments are kept, not thrown, so that the
    // error names them in this program's words.
    app.allow_extras();
    // Options are --name on Windows too: "/name" is a path there as well.
    app.allow_windows_style_options(false);
    app.formatter(std::make_shared<HelpLayout>());
    app.set_help_flag("-h,--help", "show this text");
    watch(app.add_flag("--version", version, "show the version"), flagRefusal("--version"));
  }

  // Has option's values noted as CLI11 checks them (before any other check
  // of its own), and refused in the words of refusal. lastOnly: only the
  // value that counts is checked (the last of a repeated option).
  CLI::Option* watch(CLI::Option* option, std::function<std::string(const std::string&)> refusal,
                     bool lastOnly = false) {
    CLI::Validator note(
        [this, option](std::string& value) {
          checked = option;
          checkedValue = value;
          return std::string();
        },
        "");
    option->check(lastOnly ? note.application_index(0) : note);
    refusals[option] = std::move(refusal);
    return option;
  }

  static std::function<std::string(const std::string&)> flagRefusal(const std::string& name) {
    return [name](const std::string& value) {
      return "option " + name + " takes no value, not '" + value + "'";
    };
  }
  static std::function<std::string(const std::string&)> emptyRefusal(const std::string& name) {
    return [name](const std::string&) {
      return "option " + name + " needs a value, not an empty text";
    };
  }

  // A close declared option for one that is not known, or "".
  std::string suggestion(const std::string& unknown) const {
    std::vector<std::string> names;
    for (const CLI::Option* option : app.get_options()) {
      if (!option->nonpositional() || isHidden(option)) continue;
      for (const std::string& name : option->get_lnames()) names.push_back("--" + name);
    }
    return nearestChoice(unknown.substr(0, unknown.find('=')), names);
  }

  // The words for what CLI11 refused, from what it was doing: a value missing
  // at the end of the arguments, a value refused or not converted, two
  // options that exclude each other.
  std::string describe(const CLI::ParseError& error, const Arguments& args) const {
    if (dynamic_cast<const CLI::ArgumentMismatch*>(&error) != nullptr && !args.empty()) {
      // The arguments ran out: the last one is the option that wanted a value.
      const std::string& last = args.back();
      const CLI::Option* option = app.get_option_no_throw(last.substr(0, last.find('=')));
      if (option != nullptr) return "option " + option->get_name() + " needs a value";
    }
    if ((dynamic_cast<const CLI::ValidationError*>(&error) != nullptr ||
         dynamic_cast<const CLI::ConversionError*>(&error) != nullptr) &&
        checked != nullptr) {
      const auto refusal = refusals.find(checked);
      if (refusal != refusals.end()) return refusal->second(checkedValue);
    }
    if (dynamic_cast<const CLI::ExcludesError*>(&error) != nullptr) {
      for (const auto& [one, other] : exclusions) {
        if (one->count() > 0 && other->count() > 0) {
          return "options " + one->get_name() + " and " + other->get_name() +
                 " cannot be given together";
        }
      }
    }
    return error.what();
  }
};

CommandLine::CommandLine(std::string command, std::string summary)
    : impl_(std::make_unique<Impl>(std::move(command), std::move(summary))) {}

CommandLine::~CommandLine() = default;

void CommandLine::flag(const std::string& name, bool* into, std::string help) {
  impl_->watch(impl_->app.add_flag(name, *into, std::move(help)), Impl::flagRefusal(name));
}

namespace {

// A value that is not empty.
const CLI::Validator kNotEmpty(
    [](std::string& value) { return value.empty() ? std::string("empty") : std::string(); }, "");

}  // namespace

void CommandLine::text(const std::string& name, std::string* into, std::string valueName,
                       std::string help) {
  CLI::Option* option = impl_->app.add_option(name, *into, std::move(help))
                            ->option_text(std::move(valueName))
                            ->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
  impl_->watch(option, Impl::emptyRefusal(name), true);
  option->check(kNotEmpty.application_index(0));
}

void CommandLine::repeatedText(const std::string& name, std::vector<std::string>* into,
                               std::string valueName, std::string help) {
  // One value per occurrence, every occurrence kept: "--only a --only b".
  // No extra arguments: a value list would otherwise also take the words
  // after it ("--only keys KivCam.dll" would name two checks).
  CLI::Option* option = impl_->app.add_option(name, *into, std::move(help))
                            ->option_text(std::move(valueName))
                            ->expected(1)
                            ->allow_extra_args(false)
                            ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
  impl_->watch(option, Impl::emptyRefusal(name));
  option->check(kNotEmpty);
}

void CommandLine::integer(const std::string& name, int* into, std::string valueName, int min,
                          int max, std::string help, const std::string& takes) {
  CLI::Option* option = impl_->app.add_option(name, *into, std::move(help))
                            ->option_text(std::move(valueName))
                            ->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
  impl_->watch(
      option,
      [name, takes](const std::string& value) {
        return "option " + name + " " + takes + ", not '" + value + "'";
      },
      true);
  // Whole decimal numbers only, as the configuration writes them (CLI11 would
  // also take "0x10" and "1e3"), handed on in one spelling.
  const CLI::Validator decimal(
      [](std::string& value) {
        std::int32_t number = 0;
        if (!parseInteger(value, &number)) return std::string("not a whole decimal number");
        value = std::to_string(number);
        return std::string();
      },
      "");
  option->check(decimal.application_index(0));
  option->check(CLI::Range(min, max).application_index(0));
}

void CommandLine::choice(const std::string& name, const std::vector<std::string>& choices,
                         std::string valueName, std::string help,
                         const std::function<void(std::size_t)>& chosen) {
  CLI::Option* option =
      impl_->app
          .add_option_function<std::string>(
              name,
              [choices, chosen](const std::string& value) {
                chosen(static_cast<std::size_t>(std::find(choices.begin(), choices.end(), value) -
                                                choices.begin()));
              },
              std::move(help))
          ->option_text(std::move(valueName))
          ->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
  std::string listed;
  for (std::size_t i = 0; i < choices.size(); ++i) {
    listed += (i == 0 ? "" : i + 1 == choices.size() ? " or " : ", ") + choices[i];
  }
  impl_->watch(
      option,
      [name, listed](const std::string& value) {
        return "option " + name + " takes " + listed + ", not '" + value + "'";
      },
      true);
  option->check(CLI::IsMember(choices).application_index(0));
}

void CommandLine::hiddenText(const std::string& name, std::string* into) {
  impl_->app.add_option(name, *into)->group("");
}

void CommandLine::positional(const std::string& name, std::string* into, std::string help) {
  CLI::Option* option = impl_->app.add_option(name, *into, std::move(help));
  impl_->watch(option, [name](const std::string&) { return name + " is an empty text"; });
  option->check(kNotEmpty);
}

void CommandLine::positionals(const std::string& name, std::vector<std::string>* into,
                              std::string help) {
  impl_->app.add_option(name, *into, std::move(help));
}

void CommandLine::excludes(const std::string& name, const std::string& other) {
  CLI::Option* one = impl_->app.get_option(name);
  CLI::Option* two = impl_->app.get_option(other);
  one->excludes(two);
  impl_->exclusions.emplace_back(one, two);
}

void CommandLine::footer(std::string text) {
  impl_->app.footer(std::move(text));
}

CommandOverview CommandLine::overview() const {
  // As the program's list of commands shows it: indented by 2.
  const std::string synopsis =
      HelpLayout::synopsis(impl_->app, "  " + impl_->command + " ").substr(2);
  // The summary's first part, up to a colon, under the synopsis.
  const std::string summary = impl_->app.get_description();
  return {synopsis, "        " + wrapWords(summary.substr(0, summary.find(": ")), 8, 8)};
}

std::string CommandLine::usage() const {
  return HelpLayout::synopsis(impl_->app, "usage: kivcam-host " + impl_->command + " ");
}

std::string CommandLine::help() const {
  return impl_->app.help();
}

std::optional<int> CommandLine::parse(const Arguments& args, std::ostream& out, std::ostream& err) {
  Impl& impl = *impl_;
  // CLI11 would take the argument after "--name=" as the value: "--html= FILE"
  // would then write the page over FILE.
  for (const std::string& arg : args) {
    if (arg == "--") break;
    if (arg.size() < 2 || arg.back() != '=') continue;
    const CLI::Option* option = impl.app.get_option_no_throw(arg.substr(0, arg.size() - 1));
    if (option != nullptr && takesValue(option) && !isHidden(option) && arg.rfind("--", 0) == 0) {
      return usageError(err, "option " + option->get_name() + " needs a value, not an empty text");
    }
  }
  // What went wrong, in the order a user is told: a value missing first, then
  // --help (which answers whatever else is given), an unknown option or
  // argument, --version, and last a value refused or options excluded.
  std::string problem;
  try {
    std::vector<std::string> reversed(args.rbegin(), args.rend());  // as CLI11 takes them
    impl.app.parse(reversed);
  } catch (const CLI::CallForHelp&) {
    out << help();
    return kExitOk;
  } catch (const CLI::ArgumentMismatch& error) {
    return usageError(err, impl.describe(error, args));
  } catch (const CLI::ParseError& error) {
    problem = impl.describe(error, args);
  }
  if (!problem.empty() && impl.app.get_help_ptr()->count() > 0) {
    out << help();
    return kExitOk;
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
  if (!problem.empty()) return usageError(err, problem);
  return std::nullopt;
}

int CommandLine::usageError(std::ostream& err, const std::string& message) const {
  // The message may quote the arguments: their control characters and bytes
  // that are not UTF-8 are shown as \xNN, never sent to the terminal.
  err << "kivcam-host " << impl_->command << ": " << lineSafeText(message) << " (try kivcam-host "
      << impl_->command << " --help)\n";
  return kExitUsage;
}

void declareOutputOptions(CommandLine& line, OutputOptions* options, const char* quietLeavesOut) {
  line.flag("--quiet", &options->quiet,
            std::string("print only what went wrong: ") + quietLeavesOut +
                " (for scripts, which read the exit status)");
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

std::string nearestChoice(const std::string& word, const std::vector<std::string>& names) {
  const std::vector<std::string_view> candidates(names.begin(), names.end());
  const std::size_t nearest = nearestName(word, candidates, 2);
  return nearest < names.size() ? names[nearest] : std::string();
}

std::string didYouMean(const std::string& word, const std::vector<std::string>& names) {
  const std::string near = nearestChoice(word, names);
  return near.empty() ? std::string() : "; did you mean " + near + "?";
}

}  // namespace kivhost
