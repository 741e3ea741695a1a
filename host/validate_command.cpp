/*
 * Refuses the validate command with a notice on err and kExitUsage, whatever the arguments.
 */
#include "commands.h"

namespace kivhost {

int validateCommand(const Arguments& /*args*/, std::ostream& /*out*/, std::ostream& err) {
  err << "kivcam-host: validate is not built yet\n";
  return kExitUsage;
}

}  // namespace kivhost
