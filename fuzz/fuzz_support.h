// What both fuzz targets share: the module, loaded once per process and brought
// back to its load-time state for every input, and a check that aborts with a
// message (libFuzzer then saves the input).
//
// The module is not loaded afresh per input: it is built with coverage
// counters, and libFuzzer clears the counters of every module it has seen before
// each input, so unloading one crashes the next run. Its state is reset instead:
// "num_" 0 leaves the table as at load (no entries, no room), and the targets
// turn the view angle back with the keys.
#ifndef KIVCAM_FUZZ_FUZZ_SUPPORT_H
#define KIVCAM_FUZZ_FUZZ_SUPPORT_H

#include <string>

#include "host/module/hosted_module.h"

namespace kivfuzz {

// The module under test ($KIVCAM_MODULE, or the module built beside the
// target), loaded on the first call and never unloaded; aborts when it cannot be
// loaded.
const kivhost::PluginExports& module();

// Initialises the module with host (which has no configuration file) and
// empties its table, as it is at module load.
void resetModule(kivhost::StandInHost& host);

// Aborts with what was expected and seen when condition is false.
void require(bool condition, const std::string& what);

// Bit-exact equality of doubles, any NaN equal to any other.
bool sameReal(double a, double b);

// Bit-for-bit equality of two vectors, NaN payloads and zero signs included.
bool sameBits(const kiv::Vec3& a, const kiv::Vec3& b);

}  // namespace kivfuzz

#endif  // KIVCAM_FUZZ_FUZZ_SUPPORT_H
