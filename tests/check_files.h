// The check suites' fixture files: those of data/check by name, and any file
// read whole.
#ifndef KIVCAM_TESTS_CHECK_FILES_H
#define KIVCAM_TESTS_CHECK_FILES_H

#include <fstream>
#include <sstream>
#include <string>

namespace kivtest {

inline std::string checkData(const std::string& name) {
  return std::string(KIVCAM_TEST_DATA_DIR) + "/check/" + name;
}

inline std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace kivtest

#endif  // KIVCAM_TESTS_CHECK_FILES_H
