#include "frame_rig.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <unordered_set>
#include <vector>

#include "tests/fixtures/colliding_names.h"

namespace kivbench {
namespace {

using kiv::Vec3;

// ---- The trivial services ------------------------------------------------------
// Module-wide, as a host's services are: plain functions without a context.

struct TrivialHost {
  char objectName[kiv::kObjectNameSize] = {};
  float objectAngle = 30.0f;
  // What the reader services hand out during the intake.
  std::int32_t count = 0;
  // Filled only for the intake. trivialReadText takes a remainder by its size, so no text may be
  // read while it is empty.
  std::vector<std::string> names;
  std::size_t nextName = 0;
  std::size_t nextReal = 0;
} trivial;

constexpr std::int32_t kTrivialFallbackAnswer = 0x4642;
constexpr std::int32_t kTrivialApplyViewAnswer = 1;

std::int32_t KIV_CDECL trivialGetObject(kiv::ObjectRef* ref) {
  std::memcpy(ref->bytes, "obj", 4);
  return 1;
}
std::int32_t KIV_CDECL trivialGetObjectAngle(kiv::ObjectRef*, float* degrees) {
  *degrees = trivial.objectAngle;
  return 1;
}
std::int32_t KIV_CDECL trivialGetObjectName(kiv::ObjectRef*, char* destination,
                                            std::int32_t length) {
  if (length <= 0) return 0;
  std::size_t size = strnlen(trivial.objectName, sizeof trivial.objectName);
  if (size > static_cast<std::size_t>(length) - 1) size = static_cast<std::size_t>(length) - 1;
  std::memcpy(destination, trivial.objectName, size);
  destination[size] = '\0';
  return 1;
}
// The same answer written as a strncpy loop writes it: a byte at a time, the
// name, then NULs up to length. volatile keeps the compiler from merging the
// stores into wider ones.
std::int32_t KIV_CDECL bytewiseGetObjectName(kiv::ObjectRef*, char* destination,
                                             std::int32_t length) {
  if (length <= 0) return 0;
  volatile char* out = destination;
  const std::size_t last = static_cast<std::size_t>(length) - 1;
  std::size_t i = 0;
  for (; i < last && i < sizeof trivial.objectName && trivial.objectName[i] != '\0'; ++i)
    out[i] = trivial.objectName[i];
  for (; i <= last; ++i) out[i] = '\0';
  return 1;
}
double KIV_CDECL trivialAdjust(float value) {
  return value;
}
Vec3 KIV_CDECL trivialCombine(const Vec3* base, const Vec3* offset) {
  return {base->x + offset->x, base->y + offset->y, base->z + offset->z};
}
std::int32_t KIV_CDECL trivialFallback(kiv::FourCC) {
  return kTrivialFallbackAnswer;
}
std::int32_t KIV_CDECL trivialApplyView(float, float, std::int32_t) {
  return kTrivialApplyViewAnswer;
}
std::int32_t KIV_CDECL trivialReadInteger(std::int32_t* destination, kiv::ReaderHandle) {
  *destination = trivial.count;
  return 1;
}
std::int32_t KIV_CDECL trivialReadReal(double* destination, kiv::ReaderHandle) {
  *destination = static_cast<double>(trivial.nextReal++ % 7) + 0.25;
  return 1;
}
std::int32_t KIV_CDECL trivialReadText(char* destination, std::int32_t length, kiv::ReaderHandle) {
  const std::string& name = trivial.names[trivial.nextName++ % trivial.names.size()];
  const std::size_t kept = std::min(name.size(), static_cast<std::size_t>(length) - 1);
  std::memcpy(destination, name.data(), kept);
  destination[kept] = '\0';
  return 1;
}

// Every other slot is empty: the module's wrappers answer 0 for it (so
// HostFileOpen opens nothing and DLLInit reads no file).
struct TrivialTable {
  kiv::GenericFunction slots[kiv::kHostServiceCount] = {};
  TrivialTable() {
    set(kiv::kSlotGetObject, &trivialGetObject);
    set(kiv::kSlotGetObjectAngle, &trivialGetObjectAngle);
    set(kiv::kSlotGetObjectName, &trivialGetObjectName);
    set(kiv::kSlotAdjust, &trivialAdjust);
    set(kiv::kSlotCombine, &trivialCombine);
    set(kiv::kSlotFallback, &trivialFallback);
    set(kiv::kSlotApplyView, &trivialApplyView);
    set(kiv::kSlotReadInteger, &trivialReadInteger);
    set(kiv::kSlotReadReal, &trivialReadReal);
    set(kiv::kSlotReadText, &trivialReadText);
  }
  template <typename Fn>
  void set(kiv::HostSlot slot, Fn fn) {
    // The function type is lost here; a caller must cast the slot back to the type of Fn, as Floor
    // does, before calling.
    slots[slot] = reinterpret_cast<kiv::GenericFunction>(fn);
  }
} trivialTable;

// The module's callbacks, as DLLInit stored them.
kiv::GenericFunction callbacks[kivhost::kCallbackRecordSlots] = {};
kiv::PluginInfo info;

std::int32_t callFrame(const Vec3* base, const Vec3* reference, Vec3* position) {
  return reinterpret_cast<kiv::CamComputeFrameFn>(callbacks[kiv::kCallbackComputeFrame])(
      0, base, reference, position);
}

// ---- The floor ------------------------------------------------------------------

// One placement request's worth of host calls, without the plug-in: what the
// plug-in cannot avoid. hit selects the placed sequence, otherwise the fallback.
struct Floor {
  // Copies the pointers out of the table, so a Floor stays with the services it was built from;
  // measure builds one for each set.
  explicit Floor(const kiv::GenericFunction* services)
      : getObject(reinterpret_cast<kiv::HostGetObjectFn>(services[kiv::kSlotGetObject])),
        getAngle(reinterpret_cast<kiv::HostGetObjectAngleFn>(services[kiv::kSlotGetObjectAngle])),
        getName(reinterpret_cast<kiv::HostGetObjectNameFn>(services[kiv::kSlotGetObjectName])),
        adjust(reinterpret_cast<kiv::HostAdjustFn>(services[kiv::kSlotAdjust])),
        combine(reinterpret_cast<kiv::HostCombineFn>(services[kiv::kSlotCombine])),
        fallback(reinterpret_cast<kiv::HostFallbackFn>(services[kiv::kSlotFallback])),
        applyView(reinterpret_cast<kiv::HostApplyViewFn>(services[kiv::kSlotApplyView])) {}

  std::int32_t frame(bool hit, const Vec3* base, const Vec3* reference, Vec3* position) const {
    kiv::ObjectRef ref = {};
    float angle = 0.0f;
    char name[kiv::kObjectNameSize] = {};
    getObject(&ref);
    getAngle(&ref, &angle);
    getName(&ref, name, static_cast<std::int32_t>(kiv::kObjectNameSize));
    if (!hit) return fallback(kiv::kFallbackCamera);
    // With kBase and kReference the offset is 0.5 + 0.25 = 0.75, 0.25 + 1.5 = 1.75 and -0.75;
    // trivialCombine then gives 1.75, 3.75, 2.25, and applyView receives 0.25.
    const Vec3 ownBase = *base;
    Vec3 offset;
    offset.x = adjust(static_cast<float>(reference->x + 0.25));
    offset.y = adjust(static_cast<float>(reference->y + 1.5));
    offset.z = -0.75;
    *position = combine(&ownBase, &offset);
    return applyView(static_cast<float>(reference->x / 2.0), static_cast<float>(angle), 0);
  }

  kiv::HostGetObjectFn getObject;
  kiv::HostGetObjectAngleFn getAngle;
  kiv::HostGetObjectNameFn getName;
  kiv::HostAdjustFn adjust;
  kiv::HostCombineFn combine;
  kiv::HostFallbackFn fallback;
  kiv::HostApplyViewFn applyView;
};

// A store to a volatile must be carried out, so the compiler cannot drop the timed calls whose
// answers nothing else reads.
volatile std::int32_t sink;

// Nanoseconds per call of fn over calls calls.
template <typename Fn>
double nanosecondsPerCall(int calls, Fn&& fn) {
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < calls; ++i) sink = fn();
  const std::chrono::duration<double, std::nano> took = std::chrono::steady_clock::now() - start;
  return took.count() / calls;
}

// The floor and the frame, each the best of rounds (the least disturbed); the
// rounds alternate, so that a slower stretch of a shared machine meets both.
template <typename FloorFn, typename FrameFn>
FrameTimes bestOfRounds(int rounds, int calls, FloorFn&& floor, FrameFn&& frame) {
  // Larger than any real timing, so the first round replaces both; with rounds below 1 these
  // values come back unchanged.
  FrameTimes best = {1e300, 1e300};
  for (int round = 0; round < rounds; ++round) {
    best.floorNs = std::min(best.floorNs, nanosecondsPerCall(calls, floor));
    best.frameNs = std::min(best.frameNs, nanosecondsPerCall(calls, frame));
  }
  return best;
}

// Ends the program when a frame took the wrong path, since a miss timed as a hit would still give
// plausible figures.
void expectAnswer(std::int32_t answer, std::int32_t expected, const char* what) {
  if (answer == expected) return;
  std::fprintf(stderr, "kivcam frame rig: a %s frame answered %d, not %d\n", what, answer,
               expected);
  std::exit(1);
}

const Vec3 kBase = {1, 2, 3};
const Vec3 kReference = {0.5, 0.25, 0};
Vec3 position;

}  // namespace

std::string rigName(int i, NameShape shape) {
  if (shape == NameShape::kShort) {
    const std::string digits = std::to_string(i);
    return std::string(digits.rbegin(), digits.rend()) + " object";
  }
  char suffix[16];
  // The remainder holds the number to seven digits, so 42 becomes 0000042. Names repeat from
  // 10000000 on, so a table must stay smaller than that for its miss name to be absent.
  std::snprintf(suffix, sizeof suffix, "%07d", i % 10000000);
  return std::string("Scene/Vehicles/Trucks/Heavy/Articulated/") + suffix;  // 40 + 7 bytes
}

const char* shapeText(NameShape shape) {
  return shape == NameShape::kShort ? "short" : "47-byte, 40 shared";
}

std::string fixedSeedModulePath() {
  std::string path = kivhost::defaultModulePath();
  const std::size_t slash = path.find_last_of("/\\");
  path.insert(slash == std::string::npos ? 0 : slash + 1, "fixed-seed/");
  return path;
}

const char* floodText(Flood flood) {
  switch (flood) {
    case Flood::kRandomNames:
      return "random names";
    case Flood::kOneKey:
      return "all on one key";
    case Flood::kConsecutiveHomes:
      return "consecutive homes";
  }
  return "";
}

std::vector<std::string> floodNames(Flood flood, int entries, std::string* missName) {
  const std::size_t count = static_cast<std::size_t>(entries);
  std::vector<std::string> names;
  if (flood == Flood::kOneKey) {
    std::uint32_t low = 0;
    names = kivfixtures::namesWithKey(0x9E3779B9u, count, &low);
    *missName = kivfixtures::namesWithKey(0x9E3779B9u, 1, &low)[0];
  } else if (flood == Flood::kConsecutiveHomes) {
    const std::uint32_t capacity = static_cast<std::uint32_t>(2 * count);
    names = kivfixtures::namesOnConsecutiveHomes(count, capacity);
    std::uint32_t low = 0;
    *missName = kivfixtures::namesWithKey(kivfixtures::keyAtHome(0, capacity), 2, &low)[1];
  } else {
    std::mt19937_64 random(17);
    std::unordered_set<std::string> seen;
    while (names.size() <= count) {
      std::string name = kivfixtures::nameWithHash(random());
      if (!name.empty() && seen.insert(name).second) names.push_back(std::move(name));
    }
    *missName = names.back();
    names.pop_back();
  }
  return names;
}

const char* styleText(HostStyle style) {
  return style == HostStyle::kWideCopy ? "wide copy" : "byte stores";
}

std::unique_ptr<FrameRig> FrameRig::create(const std::string& modulePath, int entries,
                                           NameShape shape, std::string* error) {
  std::vector<std::string> names;
  names.reserve(static_cast<std::size_t>(entries));
  for (int i = 0; i < entries; ++i) names.push_back(rigName(i, shape));
  return create(modulePath, std::move(names), rigName(entries, shape), error);
}

std::unique_ptr<FrameRig> FrameRig::create(const std::string& modulePath,
                                           std::vector<std::string> names,
                                           const std::string& missName, std::string* error) {
  std::unique_ptr<FrameRig> rig(new FrameRig());
  rig->plugin_ = kivhost::Plugin::load(modulePath, error);
  if (!rig->plugin_) return nullptr;
  rig->hitName_ = names.empty() ? missName : names.back();
  rig->missName_ = missName;
  trivial.count = static_cast<std::int32_t>(names.size());
  trivial.names = std::move(names);
  trivial.nextName = trivial.nextReal = 0;
  const kivhost::PluginExports& dll = rig->plugin_->exports();
  std::memset(callbacks, 0, sizeof callbacks);
  dll.initPrivate(trivialTable.slots, 7);
  dll.init(callbacks, &info, 1);
  const auto readKeyword =
      reinterpret_cast<kiv::CamReadKeywordFn>(callbacks[kiv::kCallbackReadKeyword]);
  readKeyword(0, 1, kiv::kKeywordCount);
  readKeyword(0, 1, kiv::kKeywordPositions);
  trivial.names.clear();
  trivial.names.shrink_to_fit();
  return rig;
}

// plugin_ is released after this body, so kill still runs in a loaded module. It is null when
// create could not load one.
FrameRig::~FrameRig() {
  if (plugin_) plugin_->exports().kill();
}

void FrameRig::selectObject(bool hit) {
  const std::string& name = hit ? hitName_ : missName_;
  std::memset(trivial.objectName, 0, sizeof trivial.objectName);
  std::memcpy(trivial.objectName, name.data(), name.size());
}

std::int32_t FrameRig::frameWithTrivialServices(bool hit) {
  selectObject(hit);
  return callFrame(&kBase, &kReference, &position);
}

void FrameRig::useHostStyle(HostStyle style) {
  if (style == HostStyle::kByteStores) {
    trivialTable.set(kiv::kSlotGetObjectName, &bytewiseGetObjectName);
  } else {
    trivialTable.set(kiv::kSlotGetObjectName, &trivialGetObjectName);
  }
  plugin_->exports().initPrivate(trivialTable.slots, 7);
}

FrameFigures FrameRig::measure(bool hit, int rounds, int calls, HostStyle style) {
  FrameFigures figures;
  const kivhost::PluginExports& dll = plugin_->exports();
  const char* what = hit ? "hit" : "miss";
  useHostStyle(style);

  selectObject(hit);
  expectAnswer(callFrame(&kBase, &kReference, &position),
               hit ? kTrivialApplyViewAnswer : kTrivialFallbackAnswer, what);
  const Floor trivialFloor(trivialTable.slots);
  figures.trivial = bestOfRounds(
      rounds, calls, [&] { return trivialFloor.frame(hit, &kBase, &kReference, &position); },
      [&] { return callFrame(&kBase, &kReference, &position); });

  {
    kivhost::StandInHost host;
    host.setRecording(false);
    host.setObject(hit ? hitName_ : missName_, trivial.objectAngle);
    dll.initPrivate(host.services(), 7);  // the table stays: only the services change
    expectAnswer(callFrame(&kBase, &kReference, &position),
                 hit ? host.script().applyViewAnswer : host.script().fallbackAnswer, what);
    const Floor hostFloor(host.services());
    figures.host = bestOfRounds(
        rounds, calls, [&] { return hostFloor.frame(hit, &kBase, &kReference, &position); },
        [&] { return callFrame(&kBase, &kReference, &position); });
    dll.initPrivate(trivialTable.slots, 7);
  }
  useHostStyle(HostStyle::kWideCopy);
  return figures;
}

}  // namespace kivbench
