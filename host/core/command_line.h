// What the subcommands of kivcam-host share. Each takes the arguments after its
// name, writes its report to out and its errors to err, and answers the exit
// status: 0 success, 1 a finding (errors in a file, a failed check), 2 a usage
// error (unknown option, missing file).
#ifndef KIVCAM_HOST_CORE_COMMAND_LINE_H
#define KIVCAM_HOST_CORE_COMMAND_LINE_H

#include <ostream>
#include <string>
#include <vector>

namespace kivhost {

using Arguments = std::vector<std::string>;

// The project's version, as --version shows it.
const char* kivcamVersion();

constexpr int kExitOk = 0;
constexpr int kExitFindings = 1;
constexpr int kExitUsage = 2;

}  // namespace kivhost

#endif  // KIVCAM_HOST_CORE_COMMAND_LINE_H
