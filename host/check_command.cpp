/*
 * Writes one line to err and answers kExitUsage, whatever the arguments.
 */
#include "commands.h"

namespace kivhost {

int checkCommand(const Arguments& /*args*/, std::ostream& /*out*/, std::ostream& err) {
  err << "kivcam-host: check is not built yet\n";
  return kExitUsage;
}

}  // namespace kivhost
