// kivcam-frame-bench: CamComputeFrame per call beside its two floors
// (frame_rig.h), as a plain program without Google Benchmark, so that the Win32
// module can be measured under Wine as a host would load it.
//
//   kivcam-frame-bench [--module PATH] [--rounds N] [--calls N] [--max-entries N]
//
// Prints one row per table size, name shape and hit or miss: each floor, the
// frame against it, and their ratio (best of N rounds of N calls each).
#include <cstdio>
#include <cstdlib>
#include <string>

#include "frame_rig.h"

int main(int argc, char** argv) {
  std::string module = kivhost::defaultModulePath();
  int rounds = 9;
  int calls = 20000;
  long maxEntries = 1048576;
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
    } else {
      std::fprintf(stderr,
                   "usage: kivcam-frame-bench [--module PATH] [--rounds N] [--calls N] "
                   "[--max-entries N]\n");
      return 2;
    }
  }
  if (rounds < 1 || calls < 1) {
    std::fprintf(stderr, "kivcam-frame-bench: --rounds and --calls must be at least 1\n");
    return 2;
  }
  std::printf("%9s  %-18s  %-4s  %12s %12s %7s  %12s %12s %7s\n", "entries", "names", "",
              "trivial floor", "frame", "ratio", "host floor", "frame", "ratio");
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
      for (bool hit : {true, false}) {
        const kivbench::FrameFigures f = rig->measure(hit, rounds, calls);
        std::printf("%9ld  %-18s  %-4s  %10.1f ns %9.1f ns %7.2f  %9.1f ns %9.1f ns %7.2f\n",
                    entries, kivbench::shapeText(shape), hit ? "hit" : "miss", f.trivial.floorNs,
                    f.trivial.frameNs, f.trivial.ratio(), f.host.floorNs, f.host.frameNs,
                    f.host.ratio());
        std::fflush(stdout);
      }
    }
  }
  return 0;
}
