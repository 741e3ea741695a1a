// CamComputeFrame per call beside its two floors (frame_rig.h): the trivial
// services and the stand-in host's, measured in the same run. The counters
// give each floor, the frame against it and their ratio; 1.0 would be a
// plug-in that costs nothing of its own.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>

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
// 47-byte names that share a 40-byte prefix.
void BM_ComputeFrame(benchmark::State& state) {
  const int entries = static_cast<int>(state.range(0));
  const bool hit = state.range(1) != 0;
  const NameShape shape = state.range(2) != 0 ? NameShape::kLongSharedPrefix : NameShape::kShort;
  FrameRig& frames = rigFor(entries, shape);
  for (auto _ : state) benchmark::DoNotOptimize(frames.frameWithTrivialServices(hit));

  const FrameFigures figures = frames.measure(hit, 7, 20000);
  state.counters["trivial_floor_ns"] = figures.trivial.floorNs;
  state.counters["trivial_frame_ns"] = figures.trivial.frameNs;
  state.counters["trivial_ratio"] = figures.trivial.ratio();
  state.counters["host_floor_ns"] = figures.host.floorNs;
  state.counters["host_frame_ns"] = figures.host.frameNs;
  state.counters["host_ratio"] = figures.host.ratio();
}

void frameArguments(benchmark::internal::Benchmark* b) {
  b->ArgNames({"entries", "hit", "long_names"});
  for (int shared : {0, 1}) {
    for (int size : {1, 16, 256, 4096, 65536, 1048576}) {
      for (int hit : {1, 0}) b->Args({size, hit, shared});
    }
  }
}
BENCHMARK(BM_ComputeFrame)->Apply(frameArguments);

}  // namespace
}  // namespace kivbench
