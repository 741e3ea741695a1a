// kivcam-host check: reports what the camera will make of a configuration file.
#ifndef KIVCAM_HOST_CHECK_CHECK_COMMAND_H
#define KIVCAM_HOST_CHECK_CHECK_COMMAND_H

#include <ostream>

#include "host/core/command_line.h"

namespace kivhost {

int checkCommand(const Arguments& args, std::ostream& out, std::ostream& err);

}  // namespace kivhost

#endif  // KIVCAM_HOST_CHECK_CHECK_COMMAND_H
