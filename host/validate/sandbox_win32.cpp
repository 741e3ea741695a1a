// The Win32 build has no sandbox of its own: a Win32 program cannot put
// namespaces around its children (under Wine, they are Wine's processes).
// Every check's process is still in a job that ends it whole.
#include <string>
#include <vector>

#include "host/validate/sandbox.h"

namespace kivhost {
namespace {
SandboxMode chosenMode = SandboxMode::kAuto;
}  // namespace

void setSandboxMode(SandboxMode mode) {
  chosenMode = mode;
}

SandboxState sandboxState() {
  SandboxState state;
  state.detail =
      chosenMode == SandboxMode::kOff ? "off (--sandbox=off)" : "not available in the Win32 build";
  return state;
}

std::vector<std::string> sandboxCommand(const std::string& /*program*/,
                                        const std::vector<std::string>& /*args*/) {
  return {};
}

}  // namespace kivhost
