// Configuration intake: the host parses a file of N entries and hands them to
// the plug-in, which reads them into its table (StandInHost::addFile, then
// DLLInitPrivate and DLLInit). Each iteration starts from a fresh module load,
// which is not timed.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "bench_support.h"
#include "host/config/config_syntax.h"

namespace kivbench {
namespace {

// The cheapest reader a host could have: values parsed beforehand, handed out
// in order. With it the module's own share of the intake shows.
struct PreparsedValues {
  std::int32_t count = 0;
  std::vector<std::string> names;
  std::size_t nextName = 0;
  std::size_t nextReal = 0;
} preparsed;

std::int32_t KIV_CDECL readPreparsedInteger(std::int32_t* destination, kiv::ReaderHandle) {
  *destination = preparsed.count;
  return 1;
}
std::int32_t KIV_CDECL readPreparsedReal(double* destination, kiv::ReaderHandle) {
  *destination = static_cast<double>(preparsed.nextReal++ % 7) + 0.25;
  return 1;
}
std::int32_t KIV_CDECL readPreparsedText(char* destination, std::int32_t length,
                                         kiv::ReaderHandle) {
  const std::string& name = preparsed.names[preparsed.nextName++ % preparsed.names.size()];
  const std::size_t kept = std::min(name.size(), static_cast<std::size_t>(length) - 1);
  std::memcpy(destination, name.data(), kept);
  destination[kept] = '\0';
  return 1;
}

void BM_ConfigIntake(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  const std::string config = configOf(count);
  for (auto _ : state) {
    state.PauseTiming();
    {
      kivhost::HostedModule hosted;
      loadModule(hosted);
      hosted.host.setRecording(false);
      hosted.host.addFile("modules\\KivCam.txt", config);
      state.ResumeTiming();
      benchmark::DoNotOptimize(hosted.host.initModule(hosted.exports(), 7));
      state.PauseTiming();
      if (hosted.host.deliveries().size() != 2 ||
          hosted.host.deliveries()[1].valuesRead != 4u * static_cast<std::size_t>(count)) {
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

// The host's share of the intake: parsing the file alone, without the module.
void BM_ConfigParseOnly(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  const std::string config = configOf(count);
  const std::string file = "modules\\KivCam.txt";
  for (auto _ : state) {
    // Every entry, and every value read from the text as the reader reads it.
    kivhost::FindingSink faults;
    kivhost::ConfigParser parser(config, file, &faults);
    kivhost::ConfigEntry entry;
    kivhost::Token value;
    while (parser.next(&entry)) {
      kivhost::ValueCursor values(entry.span);
      while (values.next(&value)) benchmark::DoNotOptimize(value.text.data());
    }
  }
  state.counters["entries_per_s"] =
      benchmark::Counter(static_cast<double>(count), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_ConfigParseOnly)->Arg(1000)->Arg(100000)->Unit(benchmark::kMillisecond);

// The module's share of the intake: "num_" and "posi" delivered straight to
// CamReadKeyword, the reads served from preparsed values, then the first frame,
// which builds the table's index (a host that delivers keywords itself, outside
// DLLInit, has the index built there).
void BM_ModuleIntakeOnly(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  preparsed.count = count;
  preparsed.names.clear();
  for (int i = 0; i < count; ++i) preparsed.names.push_back(entryName(i));
  for (auto _ : state) {
    state.PauseTiming();
    {
      kivhost::HostedModule hosted;
      loadModule(hosted);
      hosted.host.initModule(hosted.exports(), 7);  // no file: only the callbacks
      std::vector<kiv::GenericFunction> services(hosted.host.services(),
                                                 hosted.host.services() + kiv::kHostServiceCount);
      services[kiv::kSlotReadInteger] =
          reinterpret_cast<kiv::GenericFunction>(&readPreparsedInteger);
      services[kiv::kSlotReadReal] = reinterpret_cast<kiv::GenericFunction>(&readPreparsedReal);
      services[kiv::kSlotReadText] = reinterpret_cast<kiv::GenericFunction>(&readPreparsedText);
      hosted.exports().initPrivate(services.data(), 7);
      preparsed.nextName = preparsed.nextReal = 0;
      hosted.host.setRecording(false);
      hosted.host.setObject("Missing", 0.0f);
      const kiv::Vec3 base = {0, 0, 0}, reference = {1, 0, 0};
      kiv::Vec3 position = {};
      state.ResumeTiming();
      hosted.host.readKeyword(1, kiv::kKeywordCount);
      hosted.host.readKeyword(1, kiv::kKeywordPositions);
      hosted.host.computeFrame(&base, &reference, &position);
      state.PauseTiming();
      if (preparsed.nextName != static_cast<std::size_t>(count)) {
        state.SkipWithError("the module did not read every record");
      }
    }
    state.ResumeTiming();
  }
  state.counters["entries_per_s"] =
      benchmark::Counter(static_cast<double>(count), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_ModuleIntakeOnly)->Arg(1000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace kivbench
