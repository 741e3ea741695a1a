// kivcam-frame-bench: CamComputeFrame per call beside its two floors
// (frame_rig.h), as a plain program without Google Benchmark, so that the Win32
// module can be measured under Wine as a host would load it.
//
//   kivcam-frame-bench [--module PATH] [--rounds N] [--calls N] [--max-entries N]
//                      [--flood-entries N]
//
// Prints one row per table size, name shape, way the trivial host writes the
// name (frame_rig.h) and hit or miss: each floor, the frame against it, and
// their ratio (best of N rounds of N calls each). Then the floods (frame_rig.h)
// of --flood-entries names (1,000,000 unless told; 0 for none) against the
// module built with its seed fixed, beside the program in fixed-seed/, with
// each frame's ratio to the random names' frame, and the time of the first
// frame, which builds the index.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "frame_rig.h"

int main(int argc, char** argv) {
  std::string module = kivhost::defaultModulePath();
  int rounds = 9;
  int calls = 20000;
  long maxEntries = 1048576;
  int floodEntries = 1000000;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (i + 1 < argc && arg == "--module") {
      module = argv[++i];
    } else if (i + 1 < argc && arg == "--rounds") {
      rounds = std::atoi(argv[++i]);
    } else if (i + 1 < argc && arg == "--calls") {
      calls = std::atoi(argv[++i]);
    } else if (i + 1 < argc && arg == "--max-entries") {
      maxEntries = std::atol(argv[++i]);
    } else if (i + 1 < argc && arg == "--flood-entries") {
      floodEntries = std::atoi(argv[++i]);
    } else {
      std::fprintf(stderr,
                   "usage: kivcam-frame-bench [--module PATH] [--rounds N] [--calls N] "
                   "[--max-entries N] [--flood-entries N]\n");
      return 2;
    }
  }
  if (rounds < 1 || calls < 1) {
    std::fprintf(stderr, "kivcam-frame-bench: --rounds and --calls must be at least 1\n");
    return 2;
  }
  std::printf("%9s  %-18s  %-4s  %-11s  %12s %12s %7s  %12s %12s %7s\n", "entries", "names", "",
              "name stores", "trivial floor", "frame", "ratio", "host floor", "frame", "ratio");
  for (kivbench::NameShape shape :
       {kivbench::NameShape::kShort, kivbench::NameShape::kLongSharedPrefix}) {
    for (long entries : {1L, 16L, 256L, 4096L, 65536L, 1048576L}) {
      if (entries > maxEntries) break;
      std::string error;
      auto rig = kivbench::FrameRig::create(module, static_cast<int>(entries), shape, &error);
      if (!rig) {
        std::fprintf(stderr, "kivcam-frame-bench: %s\n", error.c_str());
        return 2;
      }
      for (kivbench::HostStyle style :
           {kivbench::HostStyle::kWideCopy, kivbench::HostStyle::kByteStores}) {
        for (bool hit : {true, false}) {
          const kivbench::FrameFigures f = rig->measure(hit, rounds, calls, style);
          std::printf(
              "%9ld  %-18s  %-4s  %-11s  %10.1f ns %9.1f ns %7.2f  %9.1f ns %9.1f ns %7.2f\n",
              entries, kivbench::shapeText(shape), hit ? "hit" : "miss", kivbench::styleText(style),
              f.trivial.floorNs, f.trivial.frameNs, f.trivial.ratio(), f.host.floorNs,
              f.host.frameNs, f.host.ratio());
          std::fflush(stdout);
        }
      }
    }
  }
  if (floodEntries <= 0) return 0;
  std::printf("\n%9s  %-18s  %-4s  %12s %12s %7s  %9s\n", "entries", "flood", "", "trivial floor",
              "frame", "ratio", "vs random");
  double randomFrame[2] = {0, 0};
  for (kivbench::Flood flood : {kivbench::Flood::kRandomNames, kivbench::Flood::kOneKey,
                                kivbench::Flood::kConsecutiveHomes}) {
    std::string miss, error;
    std::vector<std::string> names = kivbench::floodNames(flood, floodEntries, &miss);
    auto rig =
        kivbench::FrameRig::create(kivbench::fixedSeedModulePath(), std::move(names), miss, &error);
    if (!rig) {
      std::fprintf(stderr, "kivcam-frame-bench: %s\n", error.c_str());
      return 2;
    }
    // The first frame builds the index over the table the keywords made.
    const auto start = std::chrono::steady_clock::now();
    rig->frameWithTrivialServices(true);
    const std::chrono::duration<double, std::milli> build =
        std::chrono::steady_clock::now() - start;
    std::printf("%9d  %-18s  first frame, which builds the index: %.1f ms\n", floodEntries,
                kivbench::floodText(flood), build.count());
    for (bool hit : {true, false}) {
      const kivbench::FrameTimes t = rig->measure(hit, rounds, calls).trivial;
      if (flood == kivbench::Flood::kRandomNames) randomFrame[hit] = t.frameNs;
      std::printf("%9d  %-18s  %-4s  %10.1f ns %9.1f ns %7.2f  %9.2f\n", floodEntries,
                  kivbench::floodText(flood), hit ? "hit" : "miss", t.floorNs, t.frameNs, t.ratio(),
                  t.frameNs / randomFrame[hit]);
      std::fflush(stdout);
    }
  }
  return 0;
}
