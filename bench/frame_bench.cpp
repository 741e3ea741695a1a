// CamComputeFrame per call, beside its floor: the same host service calls, in
// the same order and with the same arguments, made by a plain loop without the
// plug-in. The ratio counter is frame time over floor time, both measured in
// this run; 1.0 would be a plug-in that costs nothing of its own.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstring>

#include "bench_support.h"

namespace kivbench {
namespace {

using kiv::Vec3;

// One placement request's worth of host calls, without the plug-in: what the
// plug-in cannot avoid. hit selects the placed sequence, otherwise the fallback.
struct Floor {
  explicit Floor(kiv::GenericFunction* services)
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
    benchmark::DoNotOptimize(name);
    if (!hit) return fallback(kiv::kFallbackCamera);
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

// Nanoseconds per call of fn, the best of several rounds (the least disturbed).
template <typename Fn>
double bestNanosecondsPerCall(Fn&& fn) {
  constexpr int kRounds = 7;
  constexpr int kCalls = 20000;
  double best = 1e300;
  for (int round = 0; round < kRounds; ++round) {
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < kCalls; ++i) benchmark::DoNotOptimize(fn());
    const std::chrono::duration<double, std::nano> took = std::chrono::steady_clock::now() - start;
    best = std::min(best, took.count() / kCalls);
  }
  return best;
}

// Args: table size, 1 for a hit on the last entry or 0 for a miss, 1 for names
// that share a 15-byte prefix.
void BM_ComputeFrame(benchmark::State& state) {
  const int size = static_cast<int>(state.range(0));
  const bool hit = state.range(1) != 0;
  const bool sharedPrefix = state.range(2) != 0;
  kivhost::HostSession session;
  loadModule(session);
  session.init(configOf(size, sharedPrefix));
  kivhost::StandInHost& host = session.host;
  host.setRecording(false);
  host.setObject(hit ? entryName(size - 1, sharedPrefix) : entryName(size, sharedPrefix), 30.0f);
  const Vec3 base = {1, 2, 3}, reference = {0.5, 0.25, 0};
  Vec3 position = {};
  const std::int32_t expected = hit ? host.script().applyViewAnswer : host.script().fallbackAnswer;
  // The callback itself, as a real host calls it: StandInHost::computeFrame
  // goes through validate's checking thunk, which is the stand-in's cost.
  const auto computeFrame =
      reinterpret_cast<kiv::CamComputeFrameFn>(host.callbacks()[kiv::kCallbackComputeFrame]);
  if (computeFrame(0, &base, &reference, &position) != expected) {
    state.SkipWithError("the frame did not take the expected path");
    return;
  }

  for (auto _ : state) {
    benchmark::DoNotOptimize(computeFrame(0, &base, &reference, &position));
    benchmark::ClobberMemory();
  }

  const Floor floor(host.services());
  const double floorNs =
      bestNanosecondsPerCall([&] { return floor.frame(hit, &base, &reference, &position); });
  const double frameNs =
      bestNanosecondsPerCall([&] { return computeFrame(0, &base, &reference, &position); });
  state.counters["floor_ns"] = floorNs;
  state.counters["frame_ns"] = frameNs;
  state.counters["ratio"] = frameNs / floorNs;
}

void frameArguments(benchmark::internal::Benchmark* b) {
  b->ArgNames({"entries", "hit", "shared_prefix"});
  for (int shared : {0, 1}) {
    for (int size : {1, 16, 256, 4096}) {
      for (int hit : {1, 0}) b->Args({size, hit, shared});
    }
  }
}
BENCHMARK(BM_ComputeFrame)->Apply(frameArguments);

}  // namespace
}  // namespace kivbench
