// kivcam-host explain RULE | --list: what a rule of the table (rules.h) means,
// with a wrong example and its mended form, or every rule in brief.
#ifndef KIVCAM_HOST_PROGRAM_EXPLAIN_COMMAND_H
#define KIVCAM_HOST_PROGRAM_EXPLAIN_COMMAND_H

#include <ostream>

#include "host/program/command_line.h"

namespace kivhost {

// Exit 0, or 2 for a rule that is none (with the nearest one named).
int explainCommand(const Arguments& args, std::ostream& out, std::ostream& err);

// The synopsis and summary of `kivcam-host explain`, for the program's help.
CommandOverview explainOverview();

}  // namespace kivhost

#endif  // KIVCAM_HOST_PROGRAM_EXPLAIN_COMMAND_H
