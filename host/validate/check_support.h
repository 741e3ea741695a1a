// What the contract checks share: how a check starts, and the lists of checks
// that contractChecks() joins (host/validate/boundary_checks.cpp,
// host/validate/camera_checks.cpp, host/validate/abi_checks.cpp).
#ifndef KIVCAM_HOST_VALIDATE_CHECK_SUPPORT_H
#define KIVCAM_HOST_VALIDATE_CHECK_SUPPORT_H

#include <string>
#include <vector>

#include "host/module/hosted_module.h"
#include "host/validate/contract.h"

namespace kivhost {

// Starts a check: loads the module; a module that cannot be loaded fails it.
#define KIV_START_CHECK(hosted, path, verdict)                        \
  HostedModule hosted;                                                \
  Verdict verdict;                                                    \
  if (std::string problem; !hosted.load(path, &problem)) {            \
    verdict.fail("a loadable module with the five exports", problem); \
    return verdict.outcome();                                         \
  }

// Requires a callback slot to be written before the check calls it.
bool needCallback(Verdict& verdict, const StandInHost& host, int slot);

// The checks of the plug-in boundary: exports, records, registration, the
// configuration request, instances, the display name, the service table copy.
const std::vector<ContractCheck>& boundaryChecks();

// The checks of the camera: keyword intake, lookup, placement, fallback, keys.
const std::vector<ContractCheck>& cameraChecks();

// The checks of the binary interface, as the checking thunk saw the calls
// (host/validate/abi_checks.cpp): calling convention, stack alignment,
// callee-saved registers, floating-point control state, x87 precision.
const std::vector<ContractCheck>& abiChecks();

}  // namespace kivhost

#endif  // KIVCAM_HOST_VALIDATE_CHECK_SUPPORT_H
