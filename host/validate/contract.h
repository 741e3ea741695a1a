// The host contract of a camera module, as named checks. The same checks serve
// `kivcam-host validate` (each in a process of its own) and the test suite.
//
// A check loads the module afresh, drives it through a StandInHost as the host
// does, and compares what reached the host with what the contract requires.
#ifndef KIVCAM_HOST_VALIDATE_CONTRACT_H
#define KIVCAM_HOST_VALIDATE_CONTRACT_H

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "host/module/hosted_module.h"
#include "host/module/module_loader.h"
#include "host/module/stand_in_host.h"

namespace kivhost {

struct CheckOutcome {
  bool passed = true;
  std::string expected;  // of the first failed expectation
  std::string seen;
  // What the check learnt of the module on the way, as name and text (the
  // information texts), for the report's header.
  std::vector<std::pair<std::string, std::string>> facts;
};

// What a check needs of the check it comes after.
enum class Prerequisite {
  kNone,      // nothing: it runs first
  kPassed,    // that check passed
  kReturned,  // that check's calls into the module returned: it did not crash or hang
};

struct ContractCheck {
  const char* name;     // e.g. "reference-number"
  const char* summary;  // one line: what the check holds the module to
  CheckOutcome (*run)(const std::string& modulePath);
  // The check this one needs, and what it needs of it. A check whose
  // prerequisite was not met is not run but SKIPPED.
  const char* after = nullptr;
  Prerequisite needs = Prerequisite::kNone;
  // The checks that are the first to make a call into the module that this
  // one makes too ("placement" for CamComputeFrame, "keys" for CamKeyDown).
  // This check waits for each of them that was chosen, and one that crashed
  // or hung has it SKIPPED: a fault in a call is reported once, by the first
  // check that makes the call, not again by every check that makes it. So
  // each check named here must make no call into the module that this one
  // does not make too (beyond DLLInit's, which info-record holds).
  std::vector<const char*> firstCallers = {};
  // Null for a rule of the host contract. For a rule of KivCam's own beyond
  // it, what a failure puts at risk, as the verdict says it ("they depend on
  // ..."): such a module still keeps the host contract, but its results are
  // not to be trusted in every host.
  const char* hazard = nullptr;
};

// Every check, in the order validate reports them.
const std::vector<ContractCheck>& contractChecks();
// The check of that name, or null.
const ContractCheck* findContractCheck(const std::string& name);
// The checks that only the other build of the host has (natively, the Win32
// build's binary-interface checks; none on Win32): a waiver file that both
// builds read may name them.
const std::vector<std::string>& otherBuildCheckNames();

// Collects the first failed expectation of a check.
class Verdict {
 public:
  // Each records a failure (the first one is kept) and returns whether it held.
  bool equal(const std::string& what, std::int64_t expected, std::int64_t seen);
  bool equalCode(const std::string& what, std::uint32_t expected, std::uint32_t seen);
  // Bit-exact comparison of doubles.
  bool equalBits(const std::string& what, double expected, double seen);
  bool equalText(const std::string& what, const std::string& expected, const std::string& seen);
  bool holds(const std::string& what, bool condition, const std::string& expected,
             const std::string& seen);
  // Fails with what the module did instead.
  void fail(const std::string& expected, const std::string& seen);
  // Passes when the module called no slot outside the contract.
  bool noTraps(const StandInHost& host);

  bool failed() const { return !outcome_.passed; }
  CheckOutcome outcome() const { return outcome_; }

 private:
  CheckOutcome outcome_;
};

// Printable forms for expectations.
std::string describeCode(std::uint32_t code);
std::string describeBytes(const void* data, std::size_t size);
std::string describeCalls(const StandInHost& host);

}  // namespace kivhost

#endif  // KIVCAM_HOST_VALIDATE_CONTRACT_H
