/*
 * Answers the fixture's module path, and joins data names to a compile-time folder.
 */
#include "test_support.h"

#include "tests/fixtures/module_under_test.h"

namespace kivtest {

std::string modulePath() {
  return kivfixtures::moduleUnderTest();
}

std::string dataPath(const std::string& name) {
  return std::string(KIVCAM_TEST_DATA_DIR) + "/" + name;
}

}  // namespace kivtest
