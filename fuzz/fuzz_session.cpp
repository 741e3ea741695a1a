// Arbitrary sequences of what a host does to a loaded module: keyword entries,
// placement requests (with names left unterminated, vectors shared between
// arguments), key presses, changed host answers (reads that fail, another
// active camera type), emptied service slots and repeated initialisation.
// Besides the sanitizers, each step checks what it can tell from outside: a
// fallback writes no position, a placement asks HostAdjust twice, and the view
// angle follows the keys pressed while this camera type was active.
#include <fuzzer/FuzzedDataProvider.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <string>

#include "fuzz_support.h"
#include "host/config/config_syntax.h"
#include "host/config/entry_reader.h"
#include "host/text/numbers.h"

namespace {

using kiv::Vec3;
using kivfuzz::require;

// The contract's slots, from the interface's one list of them.
constexpr auto kContractSlots = [] {
  std::array<int, std::size(kiv::kHostServices)> slots{};
  for (std::size_t i = 0; i < slots.size(); ++i) slots[i] = kiv::kHostServices[i].slot;
  return slots;
}();

// A count above this is not delivered: every record an entry lacks costs four
// failing reads, and one input would take seconds. Large tables are the
// configuration target's, the test suite's and the benchmarks' business.
constexpr std::int32_t kMaxDeliveredCount = 1 << 8;

class Session {
 public:
  explicit Session(FuzzedDataProvider& input) : in_(input) {
    kivfuzz::resetModule(host_);
    // Back to the view angle of module load: the offset is a whole number of
    // degrees, so single steps reach 0.0 exactly.
    for (; carriedOffset > 0.0; carriedOffset -= 1.0) host_.keyDown(75);
    for (; carriedOffset < 0.0; carriedOffset += 1.0) host_.keyDown(77);
    host_.clearRecords();
    std::memcpy(original_, host().services(), sizeof original_);
    std::memcpy(moduleSlots_, original_, sizeof moduleSlots_);
  }

  ~Session() { carriedOffset = angleOffset_; }

  void step() {
    host().clearRecords();
    switch (in_.ConsumeIntegralInRange(0, 8)) {
      case 0:
        deliverKeyword();
        break;
      case 1:
        place();
        break;
      case 2:
        pressKey();
        break;
      case 3:
        host().script().readsFail = in_.ConsumeBool();
        break;
      case 4:
        host().script().activeType =
            in_.ConsumeBool() ? kiv::kTypeKivCam : in_.ConsumeIntegral<kiv::FourCC>();
        break;
      case 5:
        toggleSlot();
        break;
      case 6:
        reinitialise();
        break;
      case 7:
        createInstance();
        break;
      case 8:
        askName();
        break;
    }
  }

 private:
  kivhost::StandInHost& host() { return host_; }
  bool hasSlot(int slot) { return moduleSlots_[slot] != nullptr; }

  void deliverKeyword() {
    const kiv::FourCC keywords[] = {kiv::kKeywordCount, kiv::kKeywordPositions,
                                    in_.ConsumeIntegral<kiv::FourCC>()};
    const kiv::FourCC keyword = in_.PickValueInArray(keywords);
    const std::string values = in_.ConsumeRandomLengthString(96);
    if (keyword == kiv::kKeywordCount) {
      std::int32_t count = 0;
      // The first value, as the delivery will parse it.
      const std::string text = "none:\n" + values + "\n";
      const std::string file = "delivered";
      kivhost::ConfigParser parser(text, file, nullptr);
      kivhost::ConfigEntry entry;
      parser.next(&entry);
      kivhost::EntryReader reader(entry, file, nullptr);
      const kivhost::Token* first = reader.peek();
      if (first != nullptr && !first->quoted && kivhost::parseInteger(first->text, &count) &&
          count > kMaxDeliveredCount && count <= kiv::kMaxPositionCount) {
        return;
      }
    }
    if (!host().hasCallback(kiv::kCallbackReadKeyword)) return;
    host().setRecording(false);  // what a delivery reads is not checked here
    const std::int32_t answer = kivhost::deliverEntry(host(), keyword, values);
    host().setRecording(true);
    const bool taken = keyword == kiv::kKeywordCount || keyword == kiv::kKeywordPositions;
    require(answer == (taken ? 1 : 0), "CamReadKeyword's answer");
  }

  void place() {
    const std::string name = in_.ConsumeRandomLengthString(64);
    const float angle = in_.ConsumeFloatingPoint<float>();
    if (in_.ConsumeBool()) {
      host().setObject(name, angle);
    } else {
      kivhost::ViewedObject& object = host().object();
      std::memset(object.name, in_.ConsumeIntegral<char>(), sizeof object.name);
      std::memcpy(object.name, name.data(), std::min(name.size(), sizeof object.name));
      object.terminated = false;
      object.angle = angle;
    }
    Vec3 vectors[3];
    for (Vec3& v : vectors) {
      v = {in_.ConsumeFloatingPoint<double>(), in_.ConsumeFloatingPoint<double>(),
           in_.ConsumeFloatingPoint<double>()};
    }
    // The host may pass one vector as several arguments.
    const Vec3* base = &vectors[0];
    const Vec3* reference = in_.ConsumeBool() ? &vectors[2] : &vectors[1];
    Vec3* position = &vectors[2];
    const Vec3 before = *position;
    const std::int32_t answer = host().computeFrame(base, reference, position).answer;

    const auto adjust = host().callsTo(kiv::kSlotAdjust);
    const auto apply = host().callsTo(kiv::kSlotApplyView);
    const bool placedSeen =
        !adjust.empty() || !apply.empty() || !host().callsTo(kiv::kSlotCombine).empty();
    const bool placedSlots =
        hasSlot(kiv::kSlotAdjust) || hasSlot(kiv::kSlotCombine) || hasSlot(kiv::kSlotApplyView);
    const bool fellBack = !host().callsTo(kiv::kSlotFallback).empty();
    require(!(fellBack && placedSeen), "a frame either falls back or is placed");
    if (fellBack || (placedSlots && !placedSeen)) {
      require(kivfuzz::sameBits(before, *position),
              "a fallback frame leaves the position as it was");
      if (hasSlot(kiv::kSlotFallback)) {
        require(answer == host().script().fallbackAnswer, "a fallback frame answers HostFallback");
      }
      return;
    }
    if (!placedSeen) return;  // every slot that would show the path is empty
    if (hasSlot(kiv::kSlotAdjust)) {
      require(adjust.size() == 2, "a placed frame adjusts twice");
    }
    if (!hasSlot(kiv::kSlotApplyView)) return;
    require(apply.size() == 1 && answer == host().script().applyViewAnswer,
            "a placed frame answers HostApplyView");
    if (hasSlot(kiv::kSlotGetObjectAngle)) {
      const float viewAngle =
          static_cast<float>((static_cast<double>(angle) + angleOffset_) * kiv::kDegreesToRadians);
      require(kivfuzz::sameReal(apply[0].reals[1], viewAngle),
              "the view angle follows the object's angle and the keys");
    }
  }

  void pressKey() {
    const std::int32_t keys[] = {75, 77, 72, 80, in_.ConsumeIntegral<std::int32_t>()};
    const std::int32_t key = in_.PickValueInArray(keys);
    host().keyDown(key);
    if (hasSlot(kiv::kSlotActiveType)) {
      require(host().callsTo(kiv::kSlotActiveType).size() == 1, "every key asks the active type");
      if (host().script().activeType == kiv::kTypeKivCam) {
        if (key == 75) angleOffset_ -= 1.0;
        if (key == 77) angleOffset_ += 1.0;
      }
    }
  }

  // Empties a service slot, or gives it back, and hands the module the table
  // again (it keeps its own copy from DLLInitPrivate).
  void toggleSlot() {
    const int slot = in_.PickValueInArray(kContractSlots);
    kiv::GenericFunction* services = host().services();
    services[slot] = services[slot] != nullptr ? nullptr : original_[slot];
    require(kivfuzz::module().initPrivate(services, 9) == 9, "DLLInitPrivate answers its number");
    std::memcpy(moduleSlots_, services, sizeof moduleSlots_);
  }

  // DLLInit again, with or without a table first; no file is there to read.
  void reinitialise() {
    if (in_.ConsumeBool()) {
      kivfuzz::module().initPrivate(nullptr, 0);
      std::memset(moduleSlots_, 0, sizeof moduleSlots_);
    }
    require(kivfuzz::module().init(host().callbacks(), &host().info(), 1) == 1,
            "DLLInit answers 1");
  }

  void createInstance() {
    const kiv::FourCC classes[] = {kiv::kClassCamera, in_.ConsumeIntegral<kiv::FourCC>()};
    const kiv::FourCC types[] = {kiv::kTypeKivCam, in_.ConsumeIntegral<kiv::FourCC>()};
    void* result = &result;
    host().createInstance(in_.PickValueInArray(classes), in_.PickValueInArray(types), &result);
  }

  void askName() {
    char buffer[32];
    std::memset(buffer, 0x5A, sizeof buffer);
    const std::uint32_t length = in_.ConsumeIntegralInRange<std::uint32_t>(0, sizeof buffer);
    require(host().getName(buffer, length) == buffer, "CamGetName answers its buffer");
    require(host().queryZero() == 0, "CamQueryZero answers 0");
  }

  // The module's view angle offset as the last input left it.
  static double carriedOffset;

  FuzzedDataProvider& in_;
  kivhost::StandInHost host_;
  kiv::GenericFunction original_[kiv::kHostServiceCount];
  // The slots the module holds since its last DLLInitPrivate.
  kiv::GenericFunction moduleSlots_[kiv::kHostServiceCount];
  double angleOffset_ = 0.0;
};

double Session::carriedOffset = 0.0;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  Session session(input);
  for (int steps = 0; steps < 64 && input.remaining_bytes() > 0; ++steps) session.step();
  return 0;
}
