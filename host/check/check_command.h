// kivcam-host check: reports what the camera will make of a configuration file.
#ifndef KIVCAM_HOST_CHECK_CHECK_COMMAND_H
#define KIVCAM_HOST_CHECK_CHECK_COMMAND_H

#include <cstdint>
#include <istream>
#include <ostream>

#include "host/program/command_line.h"
#include "host/text/text_file.h"

namespace kivhost {

// FILE "-" reads standard input (std::cin, or in). A file or input of more
// than readLimit bytes is refused (a lower limit is for tests).
int checkCommand(const Arguments& args, std::ostream& out, std::ostream& err);
int checkCommand(const Arguments& args, std::istream& in, std::ostream& out, std::ostream& err,
                 std::uint64_t readLimit = kMaxReadBytes);

// The synopsis and summary of `kivcam-host check`, for the program's help.
CommandOverview checkOverview();

}  // namespace kivhost

#endif  // KIVCAM_HOST_CHECK_CHECK_COMMAND_H
