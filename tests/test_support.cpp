#include "test_support.h"

#include <cstdlib>

namespace kivtest {

std::string modulePath() {
  const char* fromEnvironment = std::getenv("KIVCAM_MODULE");
  if (fromEnvironment != nullptr && fromEnvironment[0] != '\0') return fromEnvironment;
  return kivhost::defaultModulePath();
}

std::string dataPath(const std::string& name) {
  return std::string(KIVCAM_TEST_DATA_DIR) + "/" + name;
}

bool ModuleTest::placed(const std::string& name) {
  host().clearRecords();
  const kiv::Vec3 zero = {0, 0, 0};
  kiv::Vec3 position = {0, 0, 0};
  view(name, 0.0f, zero, zero, &position);
  return host().callsTo(kiv::kSlotFallback).empty();
}

}  // namespace kivtest
