/*
 * Gives the fuzz targets one module for the whole process, a reset for it and comparisons on the
 * bits of doubles. A failed load or check prints to stderr and aborts, so callers have no error to
 * handle.
 */
#include "fuzz_support.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "tests/fixtures/module_under_test.h"

namespace kivfuzz {

const kivhost::PluginExports& module() {
  static const kivhost::Plugin* const plugin = [] {
    const std::string path = kivfixtures::moduleUnderTest();
    std::string error;
    // Released never: see the header.
    kivhost::Plugin* loaded = kivhost::Plugin::load(path, &error).release();
    if (loaded == nullptr) {
      std::fprintf(stderr, "fuzz: %s\n", error.c_str());
      std::abort();
    }
    return loaded;
  }();
  return plugin->exports();
}

void resetModule(kivhost::StandInHost& host) {
  require(host.initModule(module(), 7) == 1, "DLLInit answers 1");
  require(kivhost::deliverEntry(host, kiv::kKeywordCount, "0") == 1, "\"num_\" 0 is taken");
  // Drops what the two calls above recorded, so that a target's first check sees only its own
  // calls.
  host.clearRecords();
}

void require(bool condition, const std::string& what) {
  if (condition) return;
  std::fprintf(stderr, "fuzz: mismatch: %s\n", what.c_str());
  std::abort();
}

namespace {

std::uint64_t bitsOf(double value) {
  std::uint64_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}

}  // namespace

// NaNs are tested first because their bit patterns can differ; apart from them, 0.0 and -0.0 count
// as different, although == calls them equal.
bool sameReal(double a, double b) {
  if (std::isnan(a) && std::isnan(b)) return true;
  return bitsOf(a) == bitsOf(b);
}

bool sameBits(const kiv::Vec3& a, const kiv::Vec3& b) {
  return bitsOf(a.x) == bitsOf(b.x) && bitsOf(a.y) == bitsOf(b.y) && bitsOf(a.z) == bitsOf(b.z);
}

}  // namespace kivfuzz
