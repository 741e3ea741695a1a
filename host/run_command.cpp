/*
 * Answers the run command with a message and kExitUsage, and keeps one program path that a setter
 * replaces and a getter reads.
 */
#include "commands.h"

namespace kivhost {

int runCommand(const Arguments& /*args*/, std::ostream& /*out*/, std::ostream& err) {
  err << "kivcam-host: run is not built yet\n";
  return kExitUsage;
}

}  // namespace kivhost

namespace kivhost {
namespace {
std::string savedProgramPath = "kivcam-host";
}
void setProgramPath(const std::string& path) { savedProgramPath = path; }
const std::string& programPath() { return savedProgramPath; }
}  // namespace kivhost
