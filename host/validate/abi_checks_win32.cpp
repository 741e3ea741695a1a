// The binary-interface checks of the Win32 build, where the checking thunk
// sees the whole call: the calling convention, the stack's alignment and the
// x87 precision, beside the checks every build has.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "host/text/text_format.h"
#include "host/validate/abi_check_drive.h"
#include "host/validate/abi_checks.h"
#include "host/validate/check_support.h"

namespace kivhost {

const std::uint16_t kCallControlWord = kX87Double;

namespace {

using kiv::Vec3;

// A callee that removed its own arguments, as stdcall does, would come back with the stack pointer
// too high: by 8 bytes after two 4-byte arguments.
CheckOutcome checkCallingConvention(const std::string& path) {
  return checkRule(path, AbiRule::kStackBalance,
                   "every export and callback returns with the stack pointer where it was: the C "
                   "calling convention (cdecl), where the caller removes the arguments");
}

// Compares the whole string, so code has to be the bare number with upper-case digits; another
// code is shown without an explanation.
std::string exceptionText(const std::string& code) {
  if (code == "0xC0000005") return code + ", access violation";
  if (code == "0xC0000096") return code + ", privileged instruction";
  if (code == "0xC000001D") return code + ", illegal instruction";
  if (code == "0x80000002") return code + ", misaligned data";
  return "exception " + code;
}

// Drives the module once at a 16-byte boundary and then once at each of three offsets from it,
// loading it afresh each time, so that a fault at one offset leaves no damaged state for the next.
// The offsets that faulted are gathered into one message.
CheckOutcome checkStackAlignment(const std::string& path) {
  Verdict v;
  {
    // First at a 16-byte boundary: a module that faults there has another
    // fault, which the process's own crash report shows.
    const CallSetupScope scope({0, kCallControlWord, false});
    // The verdict gets nothing but a load failure from this drive. The setup's last value is false
    // here and true in the loop below, where a fault is read back as a violation.
    if (!driveWith(path, v)) return v.outcome();
  }
  AbiViolation first;
  std::vector<int> faultedOffsets;
  for (const int offset : {4, 8, 12}) {
    const CallSetupScope scope({offset, kCallControlWord, true});
    if (!driveWith(path, v)) return v.outcome();
    if (const AbiViolation* fault = firstAbiViolation(AbiRule::kFault)) {
      // Copied, because the next CallSetupScope clears the record that fault points into. The
      // message names the function of the first offset that faulted, while the list holds all of
      // them.
      if (faultedOffsets.empty()) first = *fault;
      faultedOffsets.push_back(offset);
    }
  }
  if (faultedOffsets.empty()) return v.outcome();
  std::string offsets;
  for (std::size_t i = 0; i < faultedOffsets.size(); ++i) {
    // The last item is joined by "and": 4, 8, 12 becomes "4, 8 and 12", and 4, 12 becomes "4 and
    // 12".
    if (i > 0) offsets += i + 1 == faultedOffsets.size() ? " and " : ", ";
    offsets += std::to_string(faultedOffsets[i]);
  }
  // The text from "0x" to the end is taken as the code, so nothing may follow the number in what.
  const std::string code = first.what.substr(first.what.find("0x"));
  v.fail(
      "every export and callback runs with the stack aligned to 4 bytes only, as a host built "
      "with Microsoft's compiler calls it (4, 8 and 12 bytes past a 16-byte boundary)",
      first.function + " faulted (" + exceptionText(code) + ") when called with the stack " +
          offsets + " bytes past a 16-byte boundary: it assumes a 16-byte aligned stack; " +
          "build it to realign its own (GCC: -mincoming-stack-boundary=2 or -mstackrealign)");
  return v.outcome();
}

// What one placed frame handed the host.
struct FrameRecord {
  std::int32_t answer = 0;
  // Zero in both records, so a component that is not written compares equal instead of showing
  // stray memory.
  Vec3 position = {};
  std::vector<ServiceCall> calls;
};

// Computes one frame under the given control word; the earlier setup returns with the scope. The
// module must already hold an entry named "Halfway", which checkX87Precision gives it, or the
// frame would take the fallback path.
FrameRecord placedFrame(HostedModule& hosted, std::uint16_t controlWord) {
  const CallSetupScope scope({0, controlWord, false});
  FrameRecord frame;
  // The sums 1 + 2^-24 + 2^-60 and 0.5 + 2^-25 + 2^-61 lie just above halfway
  // between two floats: rounded once to 24 bits they go up, rounded to a
  // double first they fall on the halfway point and go down to even.
  const Vec3 base = {10.25, -20.5, 30.125}, reference = {1.0, 0.5, 99.0};
  // Leaves this frame's service calls alone in the record, so that the two frames can be compared
  // call by call.
  hosted.host.clearRecords();
  hosted.host.setObject("Halfway", 30.0f);
  frame.answer = hosted.host.computeFrame(&base, &reference, &frame.position).answer;
  frame.calls = hosted.host.calls();
  return frame;
}

// Compares the bytes, not the numbers: 0.0 and -0.0 count as different, and a NaN equals one of
// the same bits, neither of which == would give.
bool sameBits(double a, double b) {
  return std::memcmp(&a, &b, sizeof a) == 0;
}

// The first value that differs between the two frames, or "".
std::string firstDifference(const FrameRecord& wide, const FrameRecord& narrow) {
  auto differs = [](const std::string& what, double a, double b) {
    return sameBits(a, b) ? std::string()
                          : what + ": " + exactRealText(a) + " at 53-bit precision, " +
                                exactRealText(b) + " at 24-bit";
  };
  // Comes first because the loop below uses one index for both lists.
  if (wide.calls.size() != narrow.calls.size()) {
    return "service calls: " + std::to_string(wide.calls.size()) + " at 53-bit precision, " +
           std::to_string(narrow.calls.size()) + " at 24-bit";
  }
  for (std::size_t i = 0; i < wide.calls.size(); ++i) {
    const ServiceCall& a = wide.calls[i];
    const ServiceCall& b = narrow.calls[i];
    const std::string name =
        serviceName(a.slot)[0] != '\0' ? serviceName(a.slot) : "slot " + std::to_string(a.slot);
    // Arguments can be compared only between calls of the same service; from here on a's slot and
    // count serve for both.
    if (a.slot != b.slot) return "service call " + std::to_string(i + 1) + ": not the same service";
    for (int r = 0; r < a.realCount; ++r) {
      const std::string d =
          differs(name + "'s argument " + std::to_string(r + 1), a.reals[r], b.reals[r]);
      if (!d.empty()) return d;
    }
    if (a.slot == kiv::kSlotCombine) {
      static const char* const kParts[] = {"base.x",   "base.y",   "base.z",
                                           "offset.x", "offset.y", "offset.z"};
      for (int p = 0; p < 6; ++p) {
        // p / 3 picks the vector and p % 3 the component: p = 4 is vectors[1], component 1, which
        // kParts calls "offset.y". Stepping on from &va.x needs x, y and z to be adjacent doubles
        // in that order.
        const Vec3& va = a.vectors[p / 3];
        const Vec3& vb = b.vectors[p / 3];
        const double* ca = &va.x;
        const double* cb = &vb.x;
        const std::string d = differs(name + " " + kParts[p], ca[p % 3], cb[p % 3]);
        if (!d.empty()) return d;
      }
    }
  }
  for (int p = 0; p < 3; ++p) {
    const double* a = &wide.position.x;
    const double* b = &narrow.position.x;
    const std::string d = differs(std::string("position.") + "xyz"[p], a[p], b[p]);
    if (!d.empty()) return d;
  }
  if (wide.answer != narrow.answer) return "CamComputeFrame's answer differs";
  return "";
}

CheckOutcome checkX87Precision(const std::string& path) {
  KIV_START_CHECK(hosted, path, v);
  // With the reference x of 1.0, the first offset makes 1 + 2^-24 + 2^-60. A 24-bit unit rounds
  // that to 1 + 2^-23; a 53-bit one drops the 2^-60, and rounding to float then gives 1. The text
  // must carry the offsets exactly, or they would miss the halfway point.
  hosted.init(configText({{"Halfway", 0x1p-24 + 0x1p-60, 0x1p-25 + 0x1p-61, -3.7}}));
  if (!needCallback(v, hosted.host, kiv::kCallbackComputeFrame)) return v.outcome();
  // Both frames come from the same loaded module with the same configuration, so the control word
  // is what sets them apart.
  const FrameRecord wide = placedFrame(hosted, kX87Double);
  const FrameRecord narrow = placedFrame(hosted, kX87Single);
  const std::string difference = firstDifference(wide, narrow);
  if (!difference.empty()) {
    v.fail(
        "a placed frame hands the host the same bits with the x87 unit at 24-bit precision "
        "(as some graphics libraries set it for the whole process) as at 53-bit: KivCam's own "
        "rule, beyond the host contract",
        difference +
            ": the module computes in the x87 unit, whose precision is the process's; "
            "compute in SSE2 (GCC: -msse2 -mfpmath=sse)");
  }
  return v.outcome();
}

}  // namespace

// The first row waits for the checks that first call each callback, and the next three wait for
// it, so a crash is met once. x87-precision waits for placement instead, since it needs a placed
// frame. The static list is built on the first call, and later calls return the same one.
const std::vector<ContractCheck>& abiChecks() {
  const std::vector<const char*> kAfterFirst = {"calling-convention"};
  static const std::vector<ContractCheck> checks = {
      {"calling-convention", "every export and callback is cdecl: the caller removes the arguments",
       &checkCallingConvention, kAfterInit, Prerequisite::kReturned, afterCallers()},
      {"stack-alignment", "every export and callback runs on a stack aligned to 4 bytes only",
       &checkStackAlignment, kAfterInit, Prerequisite::kReturned, kAfterFirst},
      calleeSavedRegistersRow(kAfterFirst),
      controlStateRow(kAfterFirst),
      {"x87-precision",
       "a placed frame's values do not depend on the x87 precision",
       &checkX87Precision,
       kAfterInit,
       Prerequisite::kReturned,
       {"placement"},
       "they depend on the x87 precision that the host's process has set"},
  };
  return checks;
}

}  // namespace kivhost
