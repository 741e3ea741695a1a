// Configuration intake: the host parses a file of N entries and hands them to
// the plug-in, which reads them into its table (StandInHost::addFile, then
// DLLInitPrivate and DLLInit). Each iteration starts from a fresh module load,
// which is not timed.
#include <benchmark/benchmark.h>

#include "bench_support.h"

namespace kivbench {
namespace {

void BM_ConfigIntake(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  const std::string config = configOf(count);
  for (auto _ : state) {
    state.PauseTiming();
    {
      kivhost::HostSession session;
      loadModule(session);
      session.host.setRecording(false);
      session.host.addFile("modules\\KivCam.txt", config);
      state.ResumeTiming();
      benchmark::DoNotOptimize(session.host.initModule(session.dll(), 7));
      state.PauseTiming();
      if (session.host.deliveries().size() != 2 ||
          session.host.deliveries()[1].valuesRead != 4u * static_cast<std::size_t>(count)) {
        state.SkipWithError("the file was not taken in whole");
      }
    }  // unloading the module is not timed either
    state.ResumeTiming();
  }
  state.counters["entries_per_s"] =
      benchmark::Counter(static_cast<double>(count), benchmark::Counter::kIsIterationInvariantRate);
  state.counters["file_bytes"] = static_cast<double>(config.size());
}
BENCHMARK(BM_ConfigIntake)->Arg(1000)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace kivbench
