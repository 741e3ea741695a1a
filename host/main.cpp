// kivcam-host: the stand-in host. Loads a camera module, processes its
// configuration, replays sessions, checks configuration files and validates a
// module against the host contract.
#include <iostream>
#include <string>
#include <vector>

#include "host/check/check_command.h"
#include "host/core/program_path.h"
#include "host/run/run_command.h"
#include "host/validate/validate_command.h"

namespace {

const char kUsage[] =
    "usage: kivcam-host <command> [options]\n"
    "\n"
    "commands:\n"
    "  run [--module PATH] [--root DIR] [--session FILE] [--json] [--html FILE]\n"
    "        replay a session through the camera module and show every frame\n"
    "        (--html also draws them, from above and from the side, in a page)\n"
    "        (defaults: the module built beside this program, the examples folder\n"
    "        and its session.txt)\n"
    "  check [--json] [--html PAGE] FILE\n"
    "        check a configuration file and say what the camera will make of it\n"
    "        (--html also draws its entries' offsets in a page)\n"
    "  validate [--module PATH] [--json]\n"
    "        check a camera module against the host contract\n"
    "\n"
    "options:\n"
    "  --help      show this text\n"
    "  --version   show the version\n"
    "\n"
    "exit status: 0 success, 1 findings (errors, failed checks), 2 usage errors\n";

}  // namespace

int main(int argc, char** argv) {
  // UTF-8 inside, whatever the system's code page.
  const std::vector<std::string> arguments = kivhost::programArguments(argc, argv);
  if (arguments.empty()) {
    std::cerr << "kivcam-host: no command given (try kivcam-host --help)\n";
    return kivhost::kExitUsage;
  }
  const std::string command = arguments[0];
  kivhost::Arguments args(arguments.begin() + 1, arguments.end());
  if (command == "--help" || command == "-h" || command == "help") {
    std::cout << kUsage;
    return kivhost::kExitOk;
  }
  if (command == "--version") {
    std::cout << "kivcam-host " << kivhost::kivcamVersion() << "\n";
    return kivhost::kExitOk;
  }
  int status = kivhost::kExitUsage;
  if (command == "run") {
    status = kivhost::runCommand(args, std::cout, std::cerr);
  } else if (command == "check") {
    status = kivhost::checkCommand(args, std::cout, std::cerr);
  } else if (command == "validate") {
    status = kivhost::validateCommand(args, std::cout, std::cerr);
  } else {
    std::cerr << "kivcam-host: unknown command '" << command << "' (try kivcam-host --help)\n";
    return kivhost::kExitUsage;
  }
  std::cout.flush();
  return status;
}
