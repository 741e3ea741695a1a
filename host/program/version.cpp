// The version --version shows, as the build gives it.
#include "host/program/command_line.h"

namespace kivhost {

// KIVCAM_VERSION comes from the build: the project's version.
const char* kivcamVersion() {
  return KIVCAM_VERSION;
}

}  // namespace kivhost
