// The camera checks of the host contract: the keyword intake, the lookup, the
// placement arithmetic, the fallback and the view keys.
#include <cmath>

#include "host/text/text_format.h"
#include "host/validate/check_support.h"
#include "host/validate/guarded_memory.h"

namespace kivhost {

using kiv::FourCC;
using kiv::Vec3;

namespace {

std::vector<int> readSlots(const StandInHost& host) {
  std::vector<int> slots;
  for (const ServiceCall& call : host.calls()) {
    if (call.slot == kiv::kSlotReadInteger || call.slot == kiv::kSlotReadReal ||
        call.slot == kiv::kSlotReadText) {
      slots.push_back(call.slot);
    }
  }
  return slots;
}

// Delivers a count of 2 and two records, then compares the sequence of reads and not just their
// number. Lookups follow only after the reads have been compared, since a lookup computes a frame
// of its own.
CheckOutcome checkKeywordIntake(const std::string& path) {
  KIV_START_CHECK(hosted, path, v);
  hosted.init();
  // Both callbacks are needed: one takes the entries, the other is how a lookup shows whether a
  // name was placed. Without either one the check ends here with what v holds.
  if (!needCallback(v, hosted.host, kiv::kCallbackReadKeyword) ||
      !needCallback(v, hosted.host, kiv::kCallbackComputeFrame)) {
    return v.outcome();
  }
  hosted.host.clearRecords();
  v.equal("\"num_\" answer", 1, deliverEntry(hosted.host, kiv::kKeywordCount, "2"));
  v.equal("\"posi\" answer", 1,
          deliverEntry(hosted.host, kiv::kKeywordPositions, "alpha 1 2 3 beta 4 5 6"));
  // Nine reads for this input: one integer for the count, then one text and three reals for alpha
  // and the same for beta. The count's read is in the list because the records were cleared before
  // "num_" was delivered.
  const std::vector<int> wanted = {kiv::kSlotReadInteger, kiv::kSlotReadText, kiv::kSlotReadReal,
                                   kiv::kSlotReadReal,    kiv::kSlotReadReal, kiv::kSlotReadText,
                                   kiv::kSlotReadReal,    kiv::kSlotReadReal, kiv::kSlotReadReal};
  v.holds("reads", readSlots(hosted.host) == wanted,
          "HostReadInteger, then per record HostReadText(48), HostReadReal x3",
          describeCalls(hosted.host));
  for (const ServiceCall& call : hosted.host.callsTo(kiv::kSlotReadText)) {
    v.equal("HostReadText length", 48, call.ints[0]);
  }
  // Each read carries the handle of the entry it belongs to.
  for (const Delivery& d : hosted.host.deliveries()) {
    v.equal("values read of entry " + fourCCText(d.keyword), static_cast<std::int64_t>(d.values),
            static_cast<std::int64_t>(d.valuesRead));
  }
  // The names that must fail differ from a stored one by case (Beta), by a character too few
  // (alph) and by one too many (alphas), so a comparison that ignores case or stops at a prefix is
  // noticed.
  v.holds("lookup of beta", hosted.placed("beta"), "placed", "fallback");
  v.holds("lookup of alpha", hosted.placed("alpha"), "placed", "fallback");
  v.holds("lookup of Beta", !hosted.placed("Beta"), "fallback", "placed");
  v.holds("lookup of alph", !hosted.placed("alph"), "fallback", "placed");
  v.holds("lookup of alphas", !hosted.placed("alphas"), "fallback", "placed");
  v.noTraps(hosted.host);
  return v.outcome();
}

// Covers the states in which the module has no records to fill: no count yet, a count of zero and
// a negative count. The "posi" entry must still be answered 1 in the first state, although nothing
// may be read from it.
CheckOutcome checkKeywordOrder(const std::string& path) {
  KIV_START_CHECK(hosted, path, v);
  hosted.init();
  if (!needCallback(v, hosted.host, kiv::kCallbackReadKeyword)) return v.outcome();
  // Whatever init caused to be recorded is dropped, so that an empty list of reads speaks for the
  // "posi" entry alone.
  hosted.host.clearRecords();
  v.equal("\"posi\" before any \"num_\"", 1,
          deliverEntry(hosted.host, kiv::kKeywordPositions, "alpha 1 2 3"));
  v.holds("reads for \"posi\" before \"num_\"", readSlots(hosted.host).empty(), "none",
          describeCalls(hosted.host));
  for (const char* count : {"0", "-3"}) {
    deliverEntry(hosted.host, kiv::kKeywordCount, count);
    // Delivering the count causes a read of its own. It has to be cleared away here, or the list
    // could not be empty after "posi".
    hosted.host.clearRecords();
    deliverEntry(hosted.host, kiv::kKeywordPositions, "alpha 1 2 3");
    v.holds(std::string("reads for \"posi\" after \"num_\" ") + count,
            readSlots(hosted.host).empty(), "none", describeCalls(hosted.host));
    // The frame callback is optional in this check: without it the reads are still judged and only
    // the lookups are left out.
    if (hosted.host.hasCallback(kiv::kCallbackComputeFrame)) {
      v.holds(std::string("lookup of alpha after \"num_\" ") + count, !hosted.placed("alpha"),
              "fallback", "placed");
      v.holds(std::string("lookup of \"\" after \"num_\" ") + count, !hosted.placed(""), "fallback",
              "placed");
    }
  }
  v.noTraps(hosted.host);
  return v.outcome();
}

// The x, y and z a placed frame of name shows: HostAdjust's arguments for a
// reference of 0 (the entry's x and y as floats) and HostCombine's offset.z.
// False (with the fallback recorded) when name is not placed.
bool placedCoordinates(Verdict& v, HostedModule& hosted, const std::string& name,
                       const std::string& what, double coordinates[3]) {
  // The two lists taken below must hold this frame's calls alone, because their sizes decide
  // whether the name was placed.
  hosted.host.clearRecords();
  // With base and reference at zero the sums handed to HostAdjust are the entry's own x and y, so
  // a stored 1.5 arrives as 1.5.
  const Vec3 zero = {0, 0, 0};
  Vec3 position = {0, 0, 0};
  hosted.view(name, 0.0f, zero, zero, &position);
  const std::vector<ServiceCall> adjust = hosted.host.callsTo(kiv::kSlotAdjust);
  const std::vector<ServiceCall> combine = hosted.host.callsTo(kiv::kSlotCombine);
  // Exactly two HostAdjust calls and one HostCombine call mark a placed frame. The test also
  // guards the indexing below, and coordinates stays unwritten when it fails.
  if (!v.holds(what, adjust.size() == 2 && combine.size() == 1, "placed", "the fallback")) {
    return false;
  }
  // The first HostAdjust call carries x and the second y. HostCombine records base as vector 0 and
  // offset as vector 1, so z comes from the latter.
  coordinates[0] = adjust[0].reals[0];
  coordinates[1] = adjust[1].reals[0];
  coordinates[2] = combine[0].vectors[1].z;
  return true;
}

// The answers of the reads the module made, in order: 1 stored, 0 failed.
std::string readAnswers(const StandInHost& host) {
  // One character per read, so the string shows the number of reads as well as their results: two
  // records of one name and three coordinates give eight characters.
  std::string answers;
  for (const ServiceCall& call : host.calls()) {
    if (call.slot == kiv::kSlotReadInteger || call.slot == kiv::kSlotReadReal ||
        call.slot == kiv::kSlotReadText) {
      answers += call.answer == 1 ? '1' : '0';
    }
  }
  return answers;
}

// A read the host answers 0 stores nothing, and its destination keeps what it
// held: a module that clears the count, a name or a coordinate before reading
// it ends with a 0 (an empty table, an empty name) where the value was.
CheckOutcome checkFailedReads(const std::string& path) {
  KIV_START_CHECK(hosted, path, v);
  hosted.init();
  if (!needCallback(v, hosted.host, kiv::kCallbackReadKeyword) ||
      !needCallback(v, hosted.host, kiv::kCallbackComputeFrame)) {
    return v.outcome();
  }
  // A count of 2 and two full records are put in place first, so that there is something for the
  // failing reads to leave alone.
  deliverEntry(hosted.host, kiv::kKeywordCount, "2");
  deliverEntry(hosted.host, kiv::kKeywordPositions, "alpha 9 9 9 beta 8 8 8");
  // A malformed count and a missing one: either read fails, and the count of 2
  // stays, so the next "posi" reads two records again.
  for (const char* count : {"abc", ""}) {
    const std::string entry = std::string("\"num_: ") + count + "\"";
    hosted.host.clearRecords();
    deliverEntry(hosted.host, kiv::kKeywordCount, count);
    // The text "0" means one read was made and it failed. With any other answer the count could
    // have changed for a different reason, and the steps below would prove nothing.
    if (!v.equalText("answers of the reads for " + entry, "0", readAnswers(hosted.host))) {
      return v.outcome();
    }
    // Clears the failed count read, so that the number taken next covers the "posi" entry alone:
    // two records of four reads make 8.
    hosted.host.clearRecords();
    deliverEntry(hosted.host, kiv::kKeywordPositions, "gamma 1.5 2.5 3.5 delta 4.5 5.5 6.5");
    v.equal(
        "values read by the \"posi\" after " + entry + ", a failed read that keeps the count of 2",
        8, static_cast<std::int64_t>(readSlots(hosted.host).size()));
    v.holds("lookup of delta after " + entry, hosted.placed("delta"), "placed", "the fallback");
  }
  // The next part relies on gamma and delta being stored with the coordinates just delivered. If
  // that already went wrong, its results would only repeat the same failure.
  if (v.failed()) return v.outcome();
  // Record 0's name is read and its x, y and z fail; every read of record 1
  // fails: both keep what the "posi" before stored, record 1 its name too.
  const std::string entry = "\"posi: epsilon abc def ghi\"";
  hosted.host.clearRecords();
  deliverEntry(hosted.host, kiv::kKeywordPositions, "epsilon abc def ghi");
  if (!v.equalText("answers of the reads for " + entry, "10000000", readAnswers(hosted.host))) {
    return v.outcome();
  }
  // The kept values are those of the last complete "posi". Record 1 now answers to epsilon but
  // still has gamma's 1.5, 2.5 and 3.5, while record 2 is still delta with 4.5, 5.5 and 6.5. These
  // numbers are exact as floats, so x and y survive the rounding on their way to HostAdjust.
  const struct {
    const char* name;
    const char* record;
    double kept[3];
  } cases[] = {{"epsilon", "record 1 (name read, x y z failed)", {1.5, 2.5, 3.5}},
               {"delta", "record 2 (every read failed)", {4.5, 5.5, 6.5}}};
  const char* const axes[] = {"x", "y", "z"};
  for (const auto& c : cases) {
    const std::string what = std::string("after ") + entry + ", " + c.record;
    double seen[3];
    // The array seen is filled only when this returns true. Otherwise the failure has been
    // recorded and the axes of this record are skipped.
    if (!placedCoordinates(v, hosted, c.name,
                           what + ": lookup of " + c.name + ", a name kept or read", seen)) {
      continue;
    }
    for (int axis = 0; axis < 3; ++axis) {
      v.equalBits(what + ": " + axes[axis] + ", a failed read that keeps its value", c.kept[axis],
                  seen[axis]);
    }
  }
  // The name read succeeded for the first record, so epsilon has replaced gamma there and the old
  // name must no longer be found.
  v.holds(std::string("lookup of gamma after ") + entry, !hosted.placed("gamma"),
          "the fallback (renamed)", "placed");
  v.noTraps(hosted.host);
  return v.outcome();
}

// Offers entries under codes the module should not take, and checks that it answers 0, reads
// nothing and still finds its earlier entry.
CheckOutcome checkOtherKeywords(const std::string& path) {
  KIV_START_CHECK(hosted, path, v);
  hosted.init(configText({{"alpha", 1, 2, 3}}));
  if (!needCallback(v, hosted.host, kiv::kCallbackReadKeyword)) return v.outcome();
  // "NUM_" differs from the count keyword in case alone and "pos " from the positions keyword in
  // its last character, which catches a comparison that folds case or looks at fewer than four
  // characters.
  for (const FourCC code : {kiv::makeFourCC("NUM_"), kiv::makeFourCC("pos "),
                            kiv::makeFourCC("cock"), kiv::kTypeKivCam, FourCC(0)}) {
    hosted.host.clearRecords();
    // The text starts with a number and goes on with a full record for alpha, so a module that
    // took the code for one of its own would have something to read.
    v.equal("answer for " + describeCode(code), 0,
            deliverEntry(hosted.host, code, "1 alpha 9 9 9"));
    v.holds("reads for " + describeCode(code), readSlots(hosted.host).empty(), "none",
            describeCalls(hosted.host));
  }
  if (hosted.host.hasCallback(kiv::kCallbackComputeFrame)) {
    v.holds("lookup of alpha after other keywords", hosted.placed("alpha"), "placed", "fallback");
  }
  return v.outcome();
}

// The values one placed frame must hand the host, computed as the contract
// says; reference is read again for the dividend (pass position to alias it).
struct FrameExpectation {
  // The sums handed to HostAdjust, before the host has adjusted them.
  float adjustX, adjustY;
  // The first two real arguments of HostApplyView, in that order.
  float scaled, viewAngle;
};

// Works in double and rounds to float once, at the end of each value. The dividend is a parameter
// of its own because it is not always the x used in the sums: when reference and position share
// storage, it is the x written in between. For z = -3.7 the magnitude is 3.7, k is 3 and the
// divisor is 5.
FrameExpectation expectedFrame(const NamedPosition& e, const Vec3& reference, double dividend,
                               float objectAngle, double angleOffset) {
  const double degToRad = kiv::kDegreesToRadians;
  const double magnitude = std::fabs(e.z);
  // The conversion drops the fraction, it does not round. It is defined only while the magnitude
  // fits a 32-bit integer, so test entries must keep z within that range.
  const std::int32_t k = static_cast<std::int32_t>(magnitude);
  FrameExpectation f;
  f.adjustX = static_cast<float>(reference.x + e.x);
  f.adjustY = static_cast<float>(reference.y + e.y);
  // The key offset is in degrees and is added before the conversion to radians, in double, so the
  // angle is not rounded in between.
  f.viewAngle = static_cast<float>((static_cast<double>(objectAngle) + angleOffset) * degToRad);
  // Adding 2.0 makes the sum a double, so it cannot overflow as an integer sum could for a large
  // k.
  f.scaled = static_cast<float>(dividend / (k + 2.0));
  return f;
}

// Widening a float to double is exact, so comparing the two doubles compares the floats, with no
// tolerance. A value rounded at a different step may already differ.
void checkFloat(Verdict& v, const std::string& what, float expected, double seen) {
  v.equalBits(what, static_cast<double>(expected), seen);
}

// Follows one placed frame through its whole chain of calls: the order first, then each call's
// arguments against the entry, the input vectors or the answer of an earlier call.
CheckOutcome checkPlacement(const std::string& path) {
  KIV_START_CHECK(hosted, path, v);
  // x and y sums whose float differs from the sum of their floats
  // (0.3 + 0.15, 0.7 + 1.2): a sum formed in single precision shows.
  const NamedPosition entry = {"Red Car", 0.15, 1.2, -3.7};
  // The entry under test stands second. A module that always used the first one would show sums
  // built from 9 and not from 0.15 and 1.2.
  hosted.init(configText({{"Blue", 9, 9, 9}, entry}));
  if (!needCallback(v, hosted.host, kiv::kCallbackComputeFrame)) return v.outcome();
  // HostAdjust answers doubles that no float holds, to see them kept unrounded.
  hosted.host.script().adjust = [](float value) { return static_cast<double>(value) + 1.0 / 3.0; };
  // An unusual value, so that seeing it returned by the frame callback shows that the module
  // passes on HostApplyView's answer.
  hosted.host.script().applyViewAnswer = 0x5A5A;
  // The object services' answers are not looked at: a frame goes on whatever
  // they answer, once they have filled what they were given.
  hosted.host.script().objectAnswer = 0;
  hosted.host.clearRecords();
  const Vec3 base = {10.25, -20.5, 30.125};
  const Vec3 reference = {0.3, 0.7, 99.0};
  Vec3 position = {-1, -1, -1};
  const std::int32_t answer = hosted.view("Red Car", 90.0f, base, reference, &position);
  v.equal("CamComputeFrame's answer (HostApplyView's, though the object services answered 0)",
          0x5A5A, answer);
  std::vector<int> order;
  for (const ServiceCall& call : hosted.host.calls()) order.push_back(call.slot);
  const std::vector<int> wanted = {
      kiv::kSlotGetObject, kiv::kSlotGetObjectAngle, kiv::kSlotGetObjectName, kiv::kSlotAdjust,
      kiv::kSlotAdjust,    kiv::kSlotCombine,        kiv::kSlotApplyView};
  // The fixed indexes 0 to 6 used below are valid and mean what they should only if the order
  // matches, so a mismatch ends the check.
  if (!v.holds("service calls of a placed frame", order == wanted,
               "HostGetObject, HostGetObjectAngle, HostGetObjectName, HostAdjust, HostAdjust, "
               "HostCombine, HostApplyView",
               describeCalls(hosted.host))) {
    return v.outcome();
  }
  const std::vector<ServiceCall>& calls = hosted.host.calls();
  // Compares addresses and not contents: the record that HostGetObject was given to fill has to be
  // the very one handed to the next two services.
  v.holds("HostGetObjectAngle's object", calls[1].addresses[0] == calls[0].addresses[0],
          "the ObjectRef HostGetObject filled", "another record");
  v.holds("HostGetObjectName's object", calls[2].addresses[0] == calls[0].addresses[0],
          "the ObjectRef HostGetObject filled", "another record");
  v.equal("HostGetObjectName length", 48, calls[2].ints[0]);
  // No key has been pressed, so the offset is 0, and the dividend is the reference's own x because
  // position is a separate vector. The expected scaled value is thus 0.3 / 5 = 0.06, rounded to
  // float.
  const FrameExpectation f = expectedFrame(entry, reference, reference.x, 90.0f, 0.0);
  checkFloat(v, "HostAdjust, first (x sum rounded to float)", f.adjustX, calls[3].reals[0]);
  checkFloat(v, "HostAdjust, second (y sum rounded to float)", f.adjustY, calls[4].reals[0]);
  const ServiceCall& combine = calls[5];
  // HostCombine must get a different address from that of the host's vector, while the three
  // comparisons that follow require the same contents.
  v.holds("HostCombine's base", combine.addresses[0] != &hosted.frameBase, "the module's own copy",
          "the host's own vector");
  v.equalBits("HostCombine base.x", base.x, combine.vectors[0].x);
  v.equalBits("HostCombine base.y", base.y, combine.vectors[0].y);
  v.equalBits("HostCombine base.z", base.z, combine.vectors[0].z);
  // The scripted adjust adds a third, which a float cannot hold exactly. If the module kept the
  // answer in a float on its way to the offset, the bits would differ here.
  v.equalBits("HostCombine offset.x (HostAdjust's double)", calls[3].realAnswer,
              combine.vectors[1].x);
  v.equalBits("HostCombine offset.y (HostAdjust's double)", calls[4].realAnswer,
              combine.vectors[1].y);
  v.equalBits("HostCombine offset.z (the entry's z)", entry.z, combine.vectors[1].z);
  // The vector HostCombine answered must reach the caller's position unchanged in all three
  // components.
  v.equalBits("position.x", combine.vectorAnswer.x, position.x);
  v.equalBits("position.y", combine.vectorAnswer.y, position.y);
  v.equalBits("position.z", combine.vectorAnswer.z, position.z);
  const ServiceCall& apply = calls[6];
  checkFloat(v, "HostApplyView scaled (reference.x / 5 for z -3.7)", f.scaled, apply.reals[0]);
  checkFloat(v, "HostApplyView view angle (90 x 3.1415926 / 180)", f.viewAngle, apply.reals[1]);
  // As floats the two candidates are neighbours: 90 x 3.1415926 / 180 rounds to about 1.57079625
  // and half of full-precision pi to about 1.57079637. The inputs are chosen so that this small
  // difference is visible.
  v.holds("HostApplyView view angle", apply.reals[1] != static_cast<float>(1.5707963267948966),
          "from the constant 3.1415926", "from full-precision pi");
  v.equal("HostApplyView third argument", 0, apply.ints[0]);
  v.noTraps(hosted.host);
  return v.outcome();
}

// Varies only z and reads the divisor back from the scaled value. With x and y at zero and a
// reference.x of 7, the dividend is the same 7 for all three entries.
CheckOutcome checkPlacementDivisor(const std::string& path) {
  KIV_START_CHECK(hosted, path, v);
  hosted.init(configText({{"near", 0, 0, 0.9}, {"far", 0, 0, -3.7}, {"deep", 0, 0, 123456.75}}));
  if (!needCallback(v, hosted.host, kiv::kCallbackComputeFrame)) return v.outcome();
  // 0.9 truncates to 0 and gives 2, where rounding would give 3. -3.7 gives 3 + 2 = 5, which needs
  // the absolute value, and 123456.75 gives 123458.
  const struct {
    const char* name;
    double divisor;
  } cases[] = {{"near", 2.0}, {"far", 5.0}, {"deep", 123458.0}};
  for (const auto& c : cases) {
    hosted.host.clearRecords();
    const Vec3 base = {0, 0, 0}, reference = {7.0, 0, 0};
    Vec3 position;
    hosted.view(c.name, 0.0f, base, reference, &position);
    const std::vector<ServiceCall> apply = hosted.host.callsTo(kiv::kSlotApplyView);
    // Guards apply[0] below. A name that was not placed costs its own comparison only, and the
    // loop goes on to the next.
    if (!v.equal(std::string("HostApplyView calls for ") + c.name, 1,
                 static_cast<std::int64_t>(apply.size()))) {
      continue;
    }
    checkFloat(v, std::string("scaled for ") + c.name + " (7 / " + exactRealText(c.divisor) + ")",
               static_cast<float>(7.0 / c.divisor), apply[0].reals[0]);
  }
  return v.outcome();
}

// Passes one vector as both reference and position, which exposes when the module reads
// reference.x: the sums must use the old value, the division the new one.
CheckOutcome checkPlacementAlias(const std::string& path) {
  KIV_START_CHECK(hosted, path, v);
  const NamedPosition entry = {"same", 0.5, 0.25, 1.5};
  hosted.init(configText({entry}));
  if (!needCallback(v, hosted.host, kiv::kCallbackComputeFrame)) return v.outcome();
  hosted.host.clearRecords();
  const Vec3 base = {100, 200, 300};
  Vec3 shared = {3.0, 4.0, 5.0};
  // The frame overwrites shared, so the old x and y needed for the expected sums are saved first.
  const Vec3 before = shared;
  hosted.host.setObject("same", 0.0f);
  // The callback is called directly here, with the same address as second and third argument.
  hosted.host.computeFrame(&base, &shared, &shared);
  const std::vector<ServiceCall> adjust = hosted.host.callsTo(kiv::kSlotAdjust);
  const std::vector<ServiceCall> apply = hosted.host.callsTo(kiv::kSlotApplyView);
  // Both sizes are checked before the lists are indexed below.
  if (!v.equal("HostAdjust calls", 2, static_cast<std::int64_t>(adjust.size())) ||
      !v.equal("HostApplyView calls", 1, static_cast<std::int64_t>(apply.size()))) {
    return v.outcome();
  }
  checkFloat(v, "HostAdjust x sum (old reference.x)", static_cast<float>(before.x + entry.x),
             adjust[0].reals[0]);
  checkFloat(v, "HostAdjust y sum (old reference.y)", static_cast<float>(before.y + entry.y),
             adjust[1].reals[0]);
  // The new x is base.x + adjusted x sum: 100 + 3.5; k = 1, divisor 3.
  const double newX = base.x + static_cast<double>(static_cast<float>(before.x + entry.x));
  v.equalBits("position.x", newX, shared.x);
  // The new x is 103.5, so the scaled value must be 103.5 / 3 = 34.5. A module that fetched
  // reference.x before writing position would hand over 3.0 / 3 = 1.
  checkFloat(v, "scaled (the x just written, / 3)", static_cast<float>(newX / 3.0),
             apply[0].reals[0]);
  return v.outcome();
}

// What a fault on the frame's vectors broke: the rule, named.
std::string frameVectorRule(const GuardFault& fault) {
  // rfind with a start position of 0 can match only at the beginning, so this tests for a prefix
  // without searching the rest of the text.
  const bool onBase = fault.touched.rfind("base.", 0) == 0;
  const bool onReference = fault.touched.rfind("reference.", 0) == 0;
  // Writes are sorted out first, so a write to reference.z is reported as a write and not as the
  // forbidden read handled next.
  if (fault.write && (onBase || onReference)) {
    return std::string(onBase ? "base" : "reference") +
           " is read through its address, never written through";
  }
  if (fault.touched == "reference.z") return "reference.z is never read";
  // Remaining faults, such as a read that belongs to neither vector by name, get the general rule.
  return "the vectors are 24 bytes each, and reference.z is never read";
}

// Puts base and reference in guarded memory and runs one frame of each kind, then asks whether an
// access was caught. The position is an ordinary vector, as the module is meant to write it.
CheckOutcome checkFrameVectors(const std::string& path) {
  KIV_START_CHECK(hosted, path, v);
  const NamedPosition entry = {"Guarded", 0.5, 0.25, -3.7};
  hosted.init(configText({entry}));
  if (!needCallback(v, hosted.host, kiv::kCallbackComputeFrame)) return v.outcome();
  GuardedFrameVectors vectors;
  const Vec3 base = {10.25, -20.5, 30.125}, reference = {0.3, 0.7, 99.0};
  // A placed frame and a fallback one: each path may touch the vectors.
  const struct {
    const char* name;
    int endingSlot;  // the service the frame ends with
  } frames[] = {{"Guarded", kiv::kSlotApplyView}, {"Nobody", kiv::kSlotFallback}};
  for (const auto& frame : frames) {
    // The vectors are set again before each frame, so the second one starts from the same contents
    // as the first.
    vectors.set(base, reference);
    hosted.host.clearRecords();
    hosted.host.setObject(frame.name, 0.0f);
    Vec3 position = {0, 0, 0};
    hosted.host.computeFrame(vectors.base(), vectors.reference(), &position);
    GuardFault fault;
    // Asked right after the frame, so that a fault is charged to the frame that caused it. The
    // first one found ends the check.
    if (takeGuardFault(&fault)) {
      v.fail(
          "CamComputeFrame reads base, reference.x and reference.y through their addresses, "
          "and writes through neither",
          fault.call + " " +
              (fault.undone.empty()
                   ? fault.access() + ": " + frameVectorRule(fault)
                   : fault.undone + ": the guard over base and reference is the host's, "
                                    "and stays as the host set it"));
      return v.outcome();
    }
    // The frame took the path it was meant to, so that the guard saw that path.
    v.equal(std::string(serviceName(frame.endingSlot)) + " calls for \"" + frame.name + "\"", 1,
            static_cast<std::int64_t>(hosted.host.callsTo(frame.endingSlot).size()));
  }
  return v.outcome();
}

// Gives each entry its own x, so that the first HostAdjust argument tells which entry was chosen
// and not only that one was.
CheckOutcome checkLookup(const std::string& path) {
  KIV_START_CHECK(hosted, path, v);
  // "Truck" is there twice, with x 1 and 3: seeing 1 shows that the first one wins. "truck" and
  // "Truck Two" have to be told apart from it by case and by length.
  hosted.init(configText(
      {{"Truck", 1, 0, 0}, {"truck", 2, 0, 0}, {"Truck", 3, 0, 0}, {"Truck Two", 4, 0, 0}}));
  if (!needCallback(v, hosted.host, kiv::kCallbackComputeFrame)) return v.outcome();
  const struct {
    const char* name;
    double x;  // the entry's x, or NAN for the fallback
  } cases[] = {{"Truck", 1},  {"truck", 2},    {"Truck Two", 4},    {"TRUCK", NAN},
               {"Truc", NAN}, {"Truck ", NAN}, {"Truck Two2", NAN}, {"", NAN}};
  for (const auto& c : cases) {
    hosted.host.clearRecords();
    const Vec3 zero = {0, 0, 0};
    Vec3 position = {0, 0, 0};
    hosted.view(c.name, 0.0f, zero, zero, &position);
    const std::vector<ServiceCall> adjust = hosted.host.callsTo(kiv::kSlotAdjust);
    const std::string what = std::string("object \"") + c.name + "\"";
    // NAN is unequal even to itself, so the marker has to be tested with isnan and not with ==.
    if (std::isnan(c.x)) {
      v.holds(what, adjust.empty(), "the fallback", "placed");
    } else if (v.holds(what, !adjust.empty(), "placed", "the fallback")) {
      checkFloat(v, what + ": x of the first entry of that exact name", static_cast<float>(c.x),
                 adjust[0].reals[0]);
    }
  }
  return v.outcome();
}

// Asks for a name that is not in the table and checks three things: the fallback's answer is
// returned, no placement service is called, and position keeps its contents.
CheckOutcome checkFallback(const std::string& path) {
  KIV_START_CHECK(hosted, path, v);
  hosted.init(configText({{"Known", 1, 2, 3}}));
  if (!needCallback(v, hosted.host, kiv::kCallbackComputeFrame)) return v.outcome();
  // A positive, a zero and a negative answer, so that a module returning a constant or turning the
  // answer into a plain yes or no is noticed.
  for (const std::int32_t fallbackAnswer : {0x1357, 0, -9}) {
    hosted.host.script().fallbackAnswer = fallbackAnswer;
    hosted.host.clearRecords();
    const Vec3 base = {1, 2, 3}, reference = {4, 5, 6};
    // These values come from neither the entry nor the input vectors, and they are exact in
    // binary, so the == comparisons below are reliable.
    Vec3 position = {-7.5, -8.5, -9.5};
    const std::int32_t answer = hosted.view("Unknown", 45.0f, base, reference, &position);
    v.equal("CamComputeFrame's answer (HostFallback's)", fallbackAnswer, answer);
    std::vector<int> order;
    for (const ServiceCall& call : hosted.host.calls()) order.push_back(call.slot);
    const std::vector<int> wanted = {kiv::kSlotGetObject, kiv::kSlotGetObjectAngle,
                                     kiv::kSlotGetObjectName, kiv::kSlotFallback};
    // Index 3 is used only if the order holds, which makes it the HostFallback call and not some
    // other service.
    if (v.holds("service calls of a fallback frame", order == wanted,
                "HostGetObject, HostGetObjectAngle, HostGetObjectName, HostFallback",
                describeCalls(hosted.host))) {
      v.equalCode("HostFallback's code", kiv::kFallbackCamera,
                  static_cast<FourCC>(hosted.host.calls()[3].ints[0]));
    }
    v.holds("position", position.x == -7.5 && position.y == -8.5 && position.z == -9.5, "untouched",
            describeBytes(&position, sizeof position));
  }
  v.noTraps(hosted.host);
  return v.outcome();
}

// The view angle HostApplyView got for an object at angle 0 after these keys.
bool viewAngleAfterKeys(Verdict& v, HostedModule& hosted, double expectedOffset,
                        const std::string& what) {
  // Drops the records of the key presses, so that the HostApplyView call counted below comes from
  // this frame.
  hosted.host.clearRecords();
  const Vec3 zero = {0, 0, 0};
  Vec3 position;
  hosted.view("Keyed", 0.0f, zero, zero, &position);
  const std::vector<ServiceCall> apply = hosted.host.callsTo(kiv::kSlotApplyView);
  if (!v.equal(what + ": HostApplyView calls", 1, static_cast<std::int64_t>(apply.size()))) {
    return false;
  }
  // The object's angle is 0, so the view angle is the key offset alone: an offset of -1 must give
  // minus one degree in radians, rounded to float.
  const float wanted = static_cast<float>(expectedOffset * kiv::kDegreesToRadians);
  return v.equalBits(what + ": view angle", static_cast<double>(wanted), apply[0].reals[1]);
}

// The offset is never reset between the steps, so each expected value builds on the ones before:
// -1, 0, 0, then 0 for each foreign type, -400 and finally 1. Adding or moving a step changes what
// the later ones must expect.
CheckOutcome checkKeys(const std::string& path) {
  KIV_START_CHECK(hosted, path, v);
  hosted.init(configText({{"Keyed", 0, 0, 0}}));
  if (!needCallback(v, hosted.host, kiv::kCallbackKeyDown) ||
      !needCallback(v, hosted.host, kiv::kCallbackComputeFrame)) {
    return v.outcome();
  }
  // Sends one key a number of times and checks what the module asked the host. Each press must ask
  // for the active type once and call nothing else, and this holds for keys that have no effect
  // too.
  auto press = [&](std::int32_t key, int times) {
    hosted.host.clearRecords();
    for (int i = 0; i < times; ++i) hosted.host.keyDown(key);
    v.equal(
        "HostActiveType asks for " + std::to_string(times) + " press(es) of " + std::to_string(key),
        times, static_cast<std::int64_t>(hosted.host.callsTo(kiv::kSlotActiveType).size()));
    std::int64_t others = 0;
    // The comparison counts as 0 or 1, so others ends up as the number of calls to different
    // services.
    for (const ServiceCall& call : hosted.host.calls()) others += call.slot != kiv::kSlotActiveType;
    v.equal("calls other than HostActiveType for " + std::to_string(times) + " press(es) of " +
                std::to_string(key),
            0, others);
  };
  press(75, 1);
  viewAngleAfterKeys(v, hosted, -1.0, "after 75 once");
  press(77, 1);
  viewAngleAfterKeys(v, hosted, 0.0, "after 75 then 77");
  // The offset is back at 0 here, so a turn caused by one of these keys would show up as a view
  // angle other than 0.
  press(72, 3);
  press(80, 3);
  press(0, 1);
  viewAngleAfterKeys(v, hosted, 0.0, "after keys 72, 80 and 0");
  // The host's own camera and a type of some other plug-in: the keys are
  // inert for every type but "kivc".
  for (const FourCC other : {kiv::makeFourCC("cock"), kiv::makeFourCC("abcd")}) {
    hosted.host.script().activeType = other;
    // Unequal counts of the two keys: were they to act, the offset would be -5 + 2 = -3, whereas
    // equal counts would cancel out and hide it.
    press(75, 5);
    press(77, 2);
    viewAngleAfterKeys(v, hosted, 0.0,
                       "after keys while " + describeCode(other) + ", another type, is active");
  }
  hosted.host.script().activeType = kiv::kTypeKivCam;
  // Goes beyond a full turn on purpose: the angle must be that of -400 degrees, so an offset
  // wrapped to -40 or stopped at a limit fails.
  press(75, 400);
  viewAngleAfterKeys(v, hosted, -400.0, "after 400 presses of 75");
  // From -400, 401 steps up give 1, which shows that no press was lost in either direction.
  press(77, 401);
  viewAngleAfterKeys(v, hosted, 1.0, "after 401 presses of 77 more");
  v.noTraps(hosted.host);
  return v.outcome();
}

}  // namespace

// Returns the table of camera checks, each with its name, the rule it tests, its function and what
// has to come first. The table is built on the first call and lives until the program ends, so
// callers may keep the reference.
const std::vector<ContractCheck>& cameraChecks() {
  // Every check that calls DLLInit comes after info-record, the first to call
  // it: when DLLInit crashes or hangs there, it would in each of them.
  const char* const kAfterInit = "info-record";
  // placement is the first to place a frame, after an intake of its own: a
  // module that crashes or hangs in CamReadKeyword or CamComputeFrame does so
  // there, and every other check that calls them is skipped.
  const std::vector<const char*> kAfterPlacement = {"placement"};
  // Prerequisites are given by name, so renaming info-record or placement means changing the
  // strings above as well. The placement entry leaves out the last field, since it cannot wait for
  // itself, and some entries that name it stand before it in the table.
  static const std::vector<ContractCheck> checks = {
      {"keyword-intake", "\"num_\" then \"posi\" are read in order and looked up byte-exactly",
       &checkKeywordIntake, kAfterInit, Prerequisite::kReturned, kAfterPlacement},
      {"keyword-order", "\"posi\" before \"num_\", or after a count of 0 or less, reads nothing",
       &checkKeywordOrder, kAfterInit, Prerequisite::kReturned, kAfterPlacement},
      {"failed-reads",
       "a read that fails leaves the count, a name and each coordinate as they were",
       &checkFailedReads, kAfterInit, Prerequisite::kReturned, kAfterPlacement},
      {"other-keywords", "other keywords are declined with 0 and nothing is read",
       &checkOtherKeywords, kAfterInit, Prerequisite::kReturned, kAfterPlacement},
      {"lookup", "the first entry of the exact name wins", &checkLookup, kAfterInit,
       Prerequisite::kReturned, kAfterPlacement},
      {"placement", "a placed frame's service calls and arithmetic, to the bit", &checkPlacement,
       kAfterInit, Prerequisite::kReturned},
      {"placement-divisor", "the divisor is |z| truncated plus 2", &checkPlacementDivisor,
       kAfterInit, Prerequisite::kReturned, kAfterPlacement},
      {"frame-vectors",
       "CamComputeFrame writes through neither base nor reference, and never reads reference.z",
       &checkFrameVectors, kAfterInit, Prerequisite::kReturned, kAfterPlacement},
      {"placement-alias", "one vector as reference and position", &checkPlacementAlias, kAfterInit,
       Prerequisite::kReturned, kAfterPlacement},
      {"fallback", "an object without an entry gets HostFallback(\"cock\")'s answer",
       &checkFallback, kAfterInit, Prerequisite::kReturned, kAfterPlacement},
      {"keys", "keys 75 and 77 turn the view by one degree while \"kivc\" is active", &checkKeys,
       kAfterInit, Prerequisite::kReturned, kAfterPlacement},
  };
  return checks;
}

}  // namespace kivhost
