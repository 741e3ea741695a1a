// What the binary-interface checks share: the call setup of one stretch of a
// check and the drive through every entry point (abi_checks.cpp), for the
// list of checks each build has (abi_checks_posix.cpp, abi_checks_win32.cpp,
// where the checks only the checking thunk of Win32 can make are too).
#ifndef KIVCAM_HOST_VALIDATE_ABI_CHECK_DRIVE_H
#define KIVCAM_HOST_VALIDATE_ABI_CHECK_DRIVE_H

#include <cstdint>
#include <string>
#include <vector>

#include "host/module/abi_thunk.h"
#include "host/validate/contract.h"

namespace kivhost {

// The x87 control word the real host calls with: Microsoft's runtime sets
// 53-bit precision. The native build calls with the process's own (0).
extern const std::uint16_t kCallControlWord;

// Sets how calls are made and clears the violations for one stretch of a
// check; puts the earlier setup back at the end, since the test suite runs the
// checks in one process.
class CallSetupScope {
 public:
  explicit CallSetupScope(const AbiCallSetup& setup) : saved_(abiCallSetup()) {
    setAbiCallSetup(setup);
    clearAbiViolations();
  }
  ~CallSetupScope() { setAbiCallSetup(saved_); }
  CallSetupScope(const CallSetupScope&) = delete;
  CallSetupScope& operator=(const CallSetupScope&) = delete;

 private:
  AbiCallSetup saved_;
};

// Loads the module afresh and drives it with the current call setup; false
// when it cannot be loaded (the verdict then says why).
bool driveWith(const std::string& path, Verdict& v);

// Drives the module once with the real host's call setup and fails the check
// with the first violation of the rule.
CheckOutcome checkRule(const std::string& path, AbiRule rule, const std::string& expected);

// Each check drives DLLInit: it needs info-record to have come back from it.
constexpr char kAfterInit[] = "info-record";
// The first of the checks drives every export and callback once the checks
// that are the first to call each have come back (a crash in CamComputeFrame
// is placement's to report, one in DLLKill kill's); it is the first to call
// CamQueryZero, and the others wait for it in turn.
inline std::vector<const char*> afterCallers() {
  return {"placement", "keys", "instances", "display-name", "kill"};
}

// The rows of the checks every build has, waiting for firstCallers.
ContractCheck calleeSavedRegistersRow(std::vector<const char*> firstCallers);
ContractCheck controlStateRow(std::vector<const char*> firstCallers);

}  // namespace kivhost

#endif  // KIVCAM_HOST_VALIDATE_ABI_CHECK_DRIVE_H
