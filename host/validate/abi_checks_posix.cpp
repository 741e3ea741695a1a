// The binary-interface checks of the native build: what its checking thunk
// sees, the callee-saved registers and the control state.
#include <cstdint>
#include <vector>

#include "host/validate/abi_check_drive.h"
#include "host/validate/check_support.h"

namespace kivhost {

const std::uint16_t kCallControlWord = 0;

const std::vector<ContractCheck>& abiChecks() {
  static const std::vector<ContractCheck> checks = {
      calleeSavedRegistersRow(afterCallers()),
      controlStateRow({"callee-saved-registers"}),
  };
  return checks;
}

}  // namespace kivhost
