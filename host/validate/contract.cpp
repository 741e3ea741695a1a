/*
 * Gives a contract check its tools: printable forms of codes, bytes and service calls, comparisons
 * that record a mismatch, and the list in which a check is found by name. The typed comparisons
 * format both sides and go through holds, which passes a mismatch on to fail, where the outcome is
 * changed. Each comparison also returns its result, so a check can stop before a step that depends
 * on it.
 */
#include "host/validate/contract.h"

#include <cstdio>
#include <cstring>

#include "host/text/text_format.h"
#include "host/validate/check_support.h"

namespace kivhost {

using kiv::FourCC;

// ---- Printable forms -------------------------------------------------------------

std::string describeCode(std::uint32_t code) {
  // "0x" and eight digits take 11 bytes with the terminator, so 16 cannot truncate.
  char hex[16];
  std::snprintf(hex, sizeof hex, "0x%08X", code);
  return "\"" + fourCCText(code) + "\" (" + hex + ")";
}

std::string describeBytes(const void* data, std::size_t size) {
  const unsigned char* bytes = static_cast<const unsigned char*>(data);
  std::string text;
  // A size of 0 gives an empty text and leaves data unread.
  for (std::size_t i = 0; i < size; ++i) {
    if (i > 0) text += ' ';
    appendHex(text, bytes[i]);
  }
  return text;
}

std::string describeCalls(const StandInHost& host) {
  std::string text;
  for (const ServiceCall& call : host.calls()) {
    if (!text.empty()) text += ", ";
    const char* name = serviceName(call.slot);
    // A slot whose name is empty is shown by its number, as in "slot 7".
    text += name[0] != '\0' ? std::string(name) : "slot " + std::to_string(call.slot);
  }
  return text.empty() ? "no service calls" : text;
}

// ---- Verdict ----------------------------------------------------------------------

void Verdict::fail(const std::string& expected, const std::string& seen) {
  // The first failure stays: later mismatches, often its consequences, do not overwrite its texts.
  if (!outcome_.passed) return;
  outcome_.passed = false;
  outcome_.expected = expected;
  outcome_.seen = seen;
}

bool Verdict::holds(const std::string& what, bool condition, const std::string& expected,
                    const std::string& seen) {
  if (!condition) fail(what + ": " + expected, what + ": " + seen);
  return condition;
}

bool Verdict::equal(const std::string& what, std::int64_t expected, std::int64_t seen) {
  return holds(what, expected == seen, std::to_string(expected), std::to_string(seen));
}

bool Verdict::equalCode(const std::string& what, std::uint32_t expected, std::uint32_t seen) {
  return holds(what, expected == seen, describeCode(expected), describeCode(seen));
}

bool Verdict::equalBits(const std::string& what, double expected, double seen) {
  // The bits, not the values: -0.0 differs from 0.0, and a NaN equals its own bits.
  // NOLINTNEXTLINE(bugprone-suspicious-memory-comparison)
  const bool same = std::memcmp(&expected, &seen, sizeof expected) == 0;
  return holds(what, same, exactRealText(expected), exactRealText(seen));
}

bool Verdict::equalText(const std::string& what, const std::string& expected,
                        const std::string& seen) {
  return holds(what, expected == seen, "\"" + expected + "\"", "\"" + seen + "\"");
}

bool Verdict::noTraps(const StandInHost& host) {
  if (host.trapHits().empty()) return true;
  std::string slots;
  // Hits are listed in the order the host holds them, repeats included: 3, 3, 9 reads "3, 3, 9".
  for (int slot : host.trapHits()) slots += (slots.empty() ? "" : ", ") + std::to_string(slot);
  fail("no call outside the contract's service slots", "calls to slot(s) " + slots);
  return false;
}

// Requires a callback slot to be written before the check calls it.
bool needCallback(Verdict& verdict, const StandInHost& host, int slot) {
  return verdict.holds("callback slot " + std::to_string(slot), host.hasCallback(slot),
                       "written by DLLInit", "left as the host gave it");
}

const std::vector<ContractCheck>& contractChecks() {
  // Built once, on the first call, which C++ makes safe between threads. The vector must not
  // change afterwards, since findContractCheck hands out pointers into it.
  static const std::vector<ContractCheck> checks = [] {
    std::vector<ContractCheck> all = boundaryChecks();
    for (const auto* list : {&cameraChecks(), &abiChecks()}) {
      all.insert(all.end(), list->begin(), list->end());
    }
    return all;
  }();
  return checks;
}

// Names must be unique: the first match wins. An unknown name gives null, which the child's side
// turns into kChildUnknownCheck.
const ContractCheck* findContractCheck(const std::string& name) {
  for (const ContractCheck& check : contractChecks()) {
    if (name == check.name) return &check;
  }
  return nullptr;
}

}  // namespace kivhost
