// kivcam-host: the stand-in host. Loads a camera module, processes its
// configuration, replays sessions, checks configuration files and validates a
// module against the host contract.
#include <cerrno>
#include <cstring>
#include <iostream>
#include <new>
#include <streambuf>
#include <string>
#include <string_view>
#include <vector>

#if defined(_WIN32)
#include <windows.h>
#endif

#include "host/check/check_command.h"
#include "host/lsp/lsp_command.h"
#include "host/program/command_line.h"
#include "host/program/explain_command.h"
#include "host/program/program_path.h"
#include "host/report/stream_filter.h"
#include "host/report/terminal_color.h"
#include "host/run/run_command.h"
#include "host/text/text_format.h"
#include "host/text/utf8_text.h"
#include "host/validate/validate_command.h"

namespace {

using Command = int (*)(const kivhost::Arguments&, std::ostream&, std::ostream&);

struct Subcommand {
  const char* name;
  Command run;
  kivhost::CommandOverview (*overview)();
};

const Subcommand kSubcommands[] = {
    {"run", kivhost::runCommand, kivhost::runOverview},
    {"check", kivhost::checkCommand, kivhost::checkOverview},
    {"validate", kivhost::validateCommand, kivhost::validateOverview},
    {"explain", kivhost::explainCommand, kivhost::explainOverview},
    {"lsp", kivhost::lspCommand, kivhost::lspOverview},
};

const Subcommand* findSubcommand(const std::string& name) {
  for (const Subcommand& subcommand : kSubcommands) {
    if (name == subcommand.name) return &subcommand;
  }
  return nullptr;
}

// "; did you mean check?" for a command name one or two slips from one of
// the commands (help among them), or "".
std::string nearestCommand(const std::string& name) {
  std::vector<std::string_view> commands;
  for (const Subcommand& subcommand : kSubcommands) commands.emplace_back(subcommand.name);
  commands.emplace_back("help");
  const std::size_t nearest = kivhost::nearestName(name, commands, 2);
  return nearest == commands.size() ? "" : "; did you mean " + std::string(commands[nearest]) + "?";
}

// "run, check, validate": the commands' names, as a message lists them.
std::string commandNames() {
  std::string names;
  for (const Subcommand& subcommand : kSubcommands) {
    names += (names.empty() ? "" : ", ") + std::string(subcommand.name);
  }
  return names;
}

const char kHelpHelp[] =
    "usage: kivcam-host help [COMMAND]\n"
    "\n"
    "Shows the program's help: every command with its options in brief. With\n"
    "COMMAND, shows that command's own help with all its options, as\n"
    "kivcam-host COMMAND --help does.\n";

// The program's help: every command's synopsis, from its options'
// declarations, and what it does.
std::string programHelp() {
  std::string help =
      "usage: kivcam-host <command> [options]\n"
      "       kivcam-host help <command>\n"
      "\n"
      "commands:\n";
  for (const Subcommand& subcommand : kSubcommands) {
    const kivhost::CommandOverview overview = subcommand.overview();
    help += "  " + overview.synopsis + "\n" + overview.summary + "\n";
  }
  help +=
      "  help [COMMAND]\n"
      "        Shows this text, or a command's own help with all its options\n"
      "\n"
      "options:\n"
      "  -h, --help  show this text\n"
      "  --version   show the version\n"
      "\n"
      "exit status: 0 success, 1 findings (errors, failed checks), 2 usage errors\n";
  return help;
}

// Whether the program was started on its own console, as a double click on
// it from the desktop does: its window closes as soon as the program ends.
bool startedOnItsOwnConsole() {
#if defined(_WIN32)
  DWORD processes[2];
  return GetConsoleProcessList(processes, 2) == 1;
#else
  return false;
#endif
}

// Passes what is written to a stream on to its buffer, and keeps the
// system's reason for the first write that failed: the stream itself only
// remembers that one did, and later calls change errno.
class WriteErrorWatch final : public kivhost::StreamFilter {
 public:
  explicit WriteErrorWatch(std::ostream& stream) : StreamFilter(stream.rdbuf()), stream_(stream) {
    stream_.rdbuf(this);
  }
  ~WriteErrorWatch() override { stream_.rdbuf(target()); }
  WriteErrorWatch(const WriteErrorWatch&) = delete;
  WriteErrorWatch& operator=(const WriteErrorWatch&) = delete;

  int error() const { return error_; }

 protected:
  std::streamsize write(const char* text, std::streamsize size) override {
    errno = 0;
    const std::streamsize written = target()->sputn(text, size);
    if (written != size) keep(errno);
    return written;
  }
  int sync() override {
    errno = 0;
    const int result = target()->pubsync();
    if (result != 0) keep(errno);
    return result;
  }

 private:
  void keep(int error) {
    if (error_ == 0) error_ = error != 0 ? error : EIO;
  }

  std::ostream& stream_;
  int error_ = 0;
};

}  // namespace

namespace {

int runProgram(int argc, char** argv) {
  // A console gets the characters, not bytes read in its code page.
  kivhost::prepareConsoleText();
  // UTF-8 inside, whatever the system's code page.
  const std::vector<std::string> arguments = kivhost::programArguments(argc, argv);
  if (arguments.empty()) {
    if (startedOnItsOwnConsole()) {
      std::cout << programHelp() << "\nPress Enter to close this window." << std::flush;
      std::string ignored;
      std::getline(std::cin, ignored);
      return kivhost::kExitOk;
    }
    std::cerr << "kivcam-host: no command given (try kivcam-host --help)\n";
    return kivhost::kExitUsage;
  }
  const std::string& command = arguments[0];
  kivhost::Arguments args(arguments.begin() + 1, arguments.end());
  if (command == "--help" || command == "-h" || (command == "help" && args.empty())) {
    std::cout << programHelp();
    return kivhost::kExitOk;
  }
  if (command == "--version") {
    std::cout << "kivcam-host " << kivhost::kivcamVersion() << "\n";
    return kivhost::kExitOk;
  }
  if (command == "help") {
    if (args.size() == 1 && (args[0] == "help" || args[0] == "--help" || args[0] == "-h")) {
      std::cout << kHelpHelp;
      return kivhost::kExitOk;
    }
    const Subcommand* subcommand = findSubcommand(args[0]);
    if (subcommand == nullptr || args.size() > 1) {
      std::cerr << "kivcam-host help: "
                << (subcommand == nullptr ? "no command '" + kivhost::lineSafeText(args[0]) + "'" +
                                                nearestCommand(args[0])
                                          : "one command at a time")
                << " (commands: " << commandNames() << ")\n";
      return kivhost::kExitUsage;
    }
    return subcommand->run({"--help"}, std::cout, std::cerr);
  }
  const Subcommand* subcommand = findSubcommand(command);
  if (subcommand == nullptr) {
    const bool option = command[0] == '-';
    std::cerr << "kivcam-host: unknown " << (option ? "option" : "command") << " '"
              << kivhost::lineSafeText(command) << "'" << (option ? "" : nearestCommand(command))
              << " (try kivcam-host --help)\n";
    return kivhost::kExitUsage;
  }
  WriteErrorWatch watch(std::cout);
  const int status = subcommand->run(args, std::cout, std::cerr);
  // A report that did not reach its reader is no success: a full disk, a
  // closed pipe, a device that takes nothing.
  std::cout.flush();
  if (!std::cout || watch.error() != 0) {
    std::cerr << "kivcam-host " << command << ": cannot write the report to standard output: "
              << std::strerror(watch.error() != 0 ? watch.error() : EIO) << "\n";
    return kivhost::kExitUsage;
  }
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  // An input (or a module) that needs more memory than the system gives ends
  // the command with a message and status 2, never with an abort.
  try {
    return runProgram(argc, argv);
  } catch (const std::bad_alloc&) {
    // Nothing here allocates: the message goes out in pieces, naming the
    // command when it is one.
    const char* command = "";
    if (argc > 1) {
      for (const Subcommand& subcommand : kSubcommands) {
        if (std::strcmp(argv[1], subcommand.name) == 0) command = subcommand.name;
      }
    }
    std::cout.flush();
    std::cerr << "kivcam-host" << (*command != 0 ? " " : "") << command
              << ": out of memory: the system gave no more memory to hold what the input "
                 "needs, so the command stopped\n";
    return kivhost::kExitUsage;
  }
}
