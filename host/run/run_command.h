// kivcam-host run: replays a session through the module and prints every frame.
#ifndef KIVCAM_HOST_RUN_RUN_COMMAND_H
#define KIVCAM_HOST_RUN_RUN_COMMAND_H

#include <ostream>

#include "host/program/command_line.h"

namespace kivhost {

int runCommand(const Arguments& args, std::ostream& out, std::ostream& err);

// The synopsis and summary of `kivcam-host run`, for the program's help.
CommandOverview runOverview();

}  // namespace kivhost

#endif  // KIVCAM_HOST_RUN_RUN_COMMAND_H
