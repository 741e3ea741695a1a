/*
 * Drives a freshly loaded module through its exports and stored callbacks and turns the recorded
 * violations of the binary interface into check outcomes. checkRule sets up how calls are made,
 * driveWith loads the module and clears the record, driveEveryEntryPoint makes the calls, and the
 * first violation of the rule asked for fails the check. The call setup and the violation record
 * are shared by the whole process, so the record is cleared before a drive and read before the
 * next one begins.
 */
#include "host/validate/abi_checks.h"

#include <utility>
#include <vector>

#include "host/module/abi_thunk.h"
#include "host/text/text_format.h"
#include "host/validate/abi_check_drive.h"
#include "host/validate/check_support.h"

namespace kivhost {
namespace {

using kiv::FourCC;
using kiv::Vec3;

// Looks at all that was recorded since the last clearing, so once a call has faulted this stays
// true for the rest of the drive.
bool callFaulted() {
  return firstAbiViolation(AbiRule::kFault) != nullptr;
}

// Calls every export and every callback the module stored, on their usual
// paths, as a host's session does: the exports, DLLInit's intake of a small
// configuration (CamReadKeyword nested in it), both instance requests, the
// display name, a declined keyword, a placed and a fallback frame, keys with
// this camera type active and with another, and DLLKill. Stops after a call
// that faulted (the module's state is then unknown).
void driveEveryEntryPoint(HostedModule& hosted) {
  StandInHost& host = hosted.host;
  hosted.exports().getSdkVersion();
  hosted.exports().getReferenceNumber();
  if (callFaulted()) return;
  hosted.init(configText({{"Placed", 0.5, 0.25, -3.7}, {"Other", 1, 2, 3}}));
  if (callFaulted()) return;
  // A callback the module did not store is passed over here and not reported;
  // boundary_checks.cpp's callback-record check does that.
  if (host.hasCallback(kiv::kCallbackCreateInstance)) {
    void* result = nullptr;
    host.createInstance(kiv::kClassCamera, kiv::kTypeKivCam, &result);
    host.createInstance(kiv::kClassCamera, kiv::kFallbackCamera, &result);
    if (callFaulted()) return;
  }
  if (host.hasCallback(kiv::kCallbackGetName)) {
    char name[16];
    host.getName(name, sizeof name);
    if (callFaulted()) return;
  }
  if (host.hasCallback(kiv::kCallbackQueryZero)) {
    host.queryZero();
    if (callFaulted()) return;
  }
  if (host.hasCallback(kiv::kCallbackReadKeyword)) {
    deliverEntry(host, kiv::makeFourCC("abcd"), "1");
    if (callFaulted()) return;
  }
  if (host.hasCallback(kiv::kCallbackComputeFrame)) {
    const Vec3 base = {1, 2, 3}, reference = {0.3, 0.7, 0};
    Vec3 position;
    // "Placed" has an entry in the configuration given to DLLInit above and "Nobody" has none, so
    // the two rounds take the placed and the fallback path.
    for (const char* name : {"Placed", "Nobody"}) {
      host.setObject(name, 30.0f);
      host.computeFrame(&base, &reference, &position);
      if (callFaulted()) return;
    }
  }
  if (host.hasCallback(kiv::kCallbackKeyDown)) {
    const FourCC active = host.script().activeType;
    for (const FourCC type : {kiv::kTypeKivCam, kiv::kFallbackCamera}) {
      host.script().activeType = type;
      host.keyDown(75);
      host.keyDown(77);
      // Leaves the loop instead of the function, so that the script's active type is put back
      // first; the test after that still sees the fault.
      if (callFaulted()) break;
    }
    host.script().activeType = active;
    if (callFaulted()) return;
  }
  hosted.exports().kill();
}

}  // namespace

bool driveWith(const std::string& path, Verdict& v) {
  HostedModule hosted;
  std::string problem;
  if (!hosted.load(path, &problem)) {
    v.fail("a loadable module with the five exports", problem);
    return false;
  }
  // Drops what was recorded up to the end of loading, so that the violations read afterwards come
  // from this drive.
  clearAbiViolations();
  driveEveryEntryPoint(hosted);
  return true;
}

CheckOutcome checkRule(const std::string& path, AbiRule rule, const std::string& expected) {
  Verdict v;
  // Holds until the function returns, so the earlier setup comes back on the early return too.
  const CallSetupScope scope({0, kCallControlWord, false});
  if (!driveWith(path, v)) return v.outcome();
  if (const AbiViolation* violation = firstAbiViolation(rule)) v.fail(expected, violation->what);
  return v.outcome();
}

CheckOutcome checkCalleeSavedRegisters(const std::string& path) {
  return checkRule(path, AbiRule::kCalleeSaved,
                   std::string("every export and callback keeps ") + calleeSavedRegisterNames() +
                       " as the caller left them");
}

CheckOutcome checkControlState(const std::string& path) {
  return checkRule(path, AbiRule::kControlState,
                   "every export and callback leaves the x87 control word, MXCSR and the "
                   "direction flag as the caller left them");
}

ContractCheck calleeSavedRegistersRow(std::vector<const char*> firstCallers) {
  return {"callee-saved-registers",   "every export and callback keeps the callee-saved registers",
          &checkCalleeSavedRegisters, kAfterInit,
          Prerequisite::kReturned,    std::move(firstCallers)};
}

ContractCheck controlStateRow(std::vector<const char*> firstCallers) {
  return {"control-state",
          "every export and callback leaves the x87 control word, MXCSR and direction flag alone",
          &checkControlState,
          kAfterInit,
          Prerequisite::kReturned,
          std::move(firstCallers)};
}

// The names of the checks that this build's own list lacks: none on Win32, and elsewhere the three
// rows that abi_checks_win32.cpp adds. The spelling has to stay the same in both places.
const std::vector<std::string>& otherBuildCheckNames() {
#if defined(_WIN32)
  static const std::vector<std::string> names;
#else
  static const std::vector<std::string> names = {"calling-convention", "stack-alignment",
                                                 "x87-precision"};
#endif
  return names;
}

}  // namespace kivhost
