#include "bench_support.h"

#include <cstdio>
#include <cstdlib>

#include "tests/fixtures/module_under_test.h"

namespace kivbench {

std::string entryName(int i, bool sharedPrefix) {
  // The number first, most rapidly changing digit first, so that names differ
  // in their first byte.
  std::string digits = std::to_string(i);
  std::string name(digits.rbegin(), digits.rend());
  name += " object";
  return sharedPrefix ? "Scene/Vehicles/" + name : name;
}

std::string configOf(int count, bool sharedPrefix) {
  std::string text = "num_: " + std::to_string(count) + "\nposi:\n";
  for (int i = 0; i < count; ++i) {
    // Each line carries four values, a name and three reals; the last real runs from -0.75 to
    // -6.75 and repeats, so entry 8 ends in -1.75.
    text += "  \"" + entryName(i, sharedPrefix) + "\" 0.25 1.5 -" + std::to_string(i % 7) + ".75\n";
  }
  return text;
}

std::string modulePath() {
  return kivfixtures::moduleUnderTest();
}

void loadModule(kivhost::HostedModule& hosted) {
  const std::string path = modulePath();
  std::string problem;
  if (!hosted.load(path, &problem)) {
    std::fprintf(stderr, "kivcam-bench: %s\n", problem.c_str());
    std::exit(1);
  }
}

}  // namespace kivbench
