/*
 * Derives the places that come with the program from its own path. The program folder keeps its
 * trailing separator, so a file name can be appended directly, while the example search climbs
 * from a given folder towards the root.
 */
#include "host/program/program_path.h"

#include <filesystem>
#include <system_error>
#include <vector>

#include "host/config/config_path.h"

namespace kivhost {

std::string programDirectory() {
  const std::string path = programPath();
#if defined(_WIN32)
  const std::size_t slash = path.find_last_of("\\/");
#else
  const std::size_t slash = path.find_last_of('/');
#endif
  return slash == std::string::npos ? "" : path.substr(0, slash + 1);
}

std::string userGuidePath() {
  return programDirectory() + "user-guide.md";
}

std::string findExamplesFolder(const std::string& programFolder) {
  namespace fs = std::filesystem;
  if (programFolder.empty()) return "";
  std::error_code error;
  const auto holdsExample = [&error](const fs::path& folder) {
    return fs::is_regular_file(pathOf(configurationPath(utf8Of(folder))), error);
  };
  fs::path folder = pathOf(programFolder).lexically_normal();
  // A trailing separator leaves an empty last component: "/a/b/" becomes "/a/b" here, or the first
  // step up would land on the same folder again.
  if (folder.has_relative_path() && folder.filename().empty()) folder = folder.parent_path();
  if (holdsExample(folder)) return utf8Of(folder);
  for (;;) {
    if (holdsExample(folder / "examples")) return utf8Of(folder / "examples");
    const fs::path parent = folder.parent_path();
    if (parent.empty() || parent == folder) return "";
    folder = parent;
  }
}

}  // namespace kivhost
