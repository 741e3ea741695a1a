// kivcam-host validate: holds a camera module to the host contract.
#ifndef KIVCAM_HOST_VALIDATE_VALIDATE_COMMAND_H
#define KIVCAM_HOST_VALIDATE_VALIDATE_COMMAND_H

#include <ostream>

#include "host/program/command_line.h"

namespace kivhost {

int validateCommand(const Arguments& args, std::ostream& out, std::ostream& err);

// The synopsis and summary of `kivcam-host validate`, for the program's help.
CommandOverview validateOverview();

}  // namespace kivhost

#endif  // KIVCAM_HOST_VALIDATE_VALIDATE_COMMAND_H
