// CamComputeFrame per call beside its two floors (frame_rig.h): the trivial
// services and the stand-in host's, measured in the same run. The counters
// give each floor, the frame against it and their ratio; 1.0 would be a
// plug-in that costs nothing of its own.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench_support.h"
#include "frame_rig.h"

namespace kivbench {
namespace {

// The rig of the last table asked for: hit and miss of one size share it.
std::unique_ptr<FrameRig> rig;
int rigEntries = -1;
NameShape rigShape = NameShape::kShort;

FrameRig& rigFor(int entries, NameShape shape) {
  if (!rig || rigEntries != entries || rigShape != shape) {
    rig.reset();
    std::string error;
    rig = FrameRig::create(modulePath(), entries, shape, &error);
    if (!rig) {
      std::fprintf(stderr, "kivcam-bench: %s\n", error.c_str());
      std::exit(1);
    }
    rigEntries = entries;
    rigShape = shape;
  }
  return *rig;
}

// Args: table size, 1 for a hit on the last entry or 0 for a miss, 1 for
// 47-byte names that share a 40-byte prefix, 1 for a host that writes the name
// a byte at a time (0: one wide copy).
void BM_ComputeFrame(benchmark::State& state) {
  const int entries = static_cast<int>(state.range(0));
  const bool hit = state.range(1) != 0;
  const NameShape shape = state.range(2) != 0 ? NameShape::kLongSharedPrefix : NameShape::kShort;
  const HostStyle style = state.range(3) != 0 ? HostStyle::kByteStores : HostStyle::kWideCopy;
  FrameRig& frames = rigFor(entries, shape);
  frames.useHostStyle(style);
  for (auto _ : state) benchmark::DoNotOptimize(frames.frameWithTrivialServices(hit));

  const FrameFigures figures = frames.measure(hit, 7, 20000, style);
  state.counters["trivial_floor_ns"] = figures.trivial.floorNs;
  state.counters["trivial_frame_ns"] = figures.trivial.frameNs;
  state.counters["trivial_ratio"] = figures.trivial.ratio();
  state.counters["host_floor_ns"] = figures.host.floorNs;
  state.counters["host_frame_ns"] = figures.host.frameNs;
  state.counters["host_ratio"] = figures.host.ratio();
}

void frameArguments(benchmark::internal::Benchmark* b) {
  b->ArgNames({"entries", "hit", "long_names", "byte_stores"});
  for (int shared : {0, 1}) {
    for (int size : {1, 16, 256, 4096, 65536, 1048576}) {
      for (int bytes : {0, 1}) {
        for (int hit : {1, 0}) b->Args({size, hit, shared, bytes});
      }
    }
  }
}
BENCHMARK(BM_ComputeFrame)->Apply(frameArguments);

// Frames of the module built with its name hash's seed fixed over 1,000,000
// names built against that seed (frame_rig.h): names of random hashes, all
// on one key, keys on consecutive homes. Args: the flood (0, 1, 2), 1 for a
// hit on the last entry or 0 for a miss on a name of the same kind.
void BM_FloodFrame(benchmark::State& state) {
  const Flood flood = static_cast<Flood>(state.range(0));
  const bool hit = state.range(1) != 0;
  static std::unique_ptr<FrameRig> floodRig;
  static int floodKind = -1;
  if (floodKind != static_cast<int>(flood)) {
    floodRig.reset();
    std::string miss, error;
    std::vector<std::string> names = floodNames(flood, 1000000, &miss);
    floodRig = FrameRig::create(fixedSeedModulePath(), std::move(names), miss, &error);
    if (!floodRig) {
      std::fprintf(stderr, "kivcam-bench: %s\n", error.c_str());
      std::exit(1);
    }
    floodKind = static_cast<int>(flood);
  }
  for (auto _ : state) benchmark::DoNotOptimize(floodRig->frameWithTrivialServices(hit));
  const FrameFigures figures = floodRig->measure(hit, 7, 20000);
  state.counters["trivial_floor_ns"] = figures.trivial.floorNs;
  state.counters["trivial_frame_ns"] = figures.trivial.frameNs;
  state.counters["trivial_ratio"] = figures.trivial.ratio();
}
BENCHMARK(BM_FloodFrame)
    ->ArgNames({"flood", "hit"})
    ->Args({0, 1})
    ->Args({0, 0})
    ->Args({1, 1})
    ->Args({1, 0})
    ->Args({2, 1})
    ->Args({2, 0});

}  // namespace
}  // namespace kivbench
