#include "host/program/program_path.h"

#include <filesystem>
#include <system_error>
#include <vector>

#include "host/config/config_path.h"

#if defined(_WIN32)
#include <windows.h>
// after windows.h, which it needs
#include <shellapi.h>
#else
#include <unistd.h>

#include <climits>
#endif

namespace kivhost {

#if defined(_WIN32)

std::wstring programPathWide() {
  std::vector<wchar_t> buffer(MAX_PATH);
  for (;;) {
    const DWORD length =
        GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (length == 0) return std::wstring();
    if (length < buffer.size()) return std::wstring(buffer.data(), length);
    buffer.resize(buffer.size() * 2);
  }
}

std::string programPath() {
  return narrow(programPathWide());
}

#else

std::string programPath() {
  std::vector<char> buffer(PATH_MAX + 1);
  const ssize_t length = readlink("/proc/self/exe", buffer.data(), buffer.size() - 1);
  if (length <= 0) return "";
  return std::string(buffer.data(), static_cast<std::size_t>(length));
}

#endif

std::vector<std::string> programArguments(int argc, char** argv) {
  std::vector<std::string> arguments;
#if defined(_WIN32)
  (void)argc;
  (void)argv;
  int count = 0;
  wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
  if (wide == nullptr) return arguments;
  for (int i = 1; i < count; ++i) arguments.push_back(narrow(wide[i]));
  LocalFree(wide);
#else
  for (int i = 1; i < argc; ++i) arguments.emplace_back(argv[i]);
#endif
  return arguments;
}

std::string programDirectory() {
  const std::string path = programPath();
#if defined(_WIN32)
  const std::size_t slash = path.find_last_of("\\/");
#else
  const std::size_t slash = path.find_last_of('/');
#endif
  return slash == std::string::npos ? "" : path.substr(0, slash + 1);
}

std::string findExamplesFolder(const std::string& programFolder) {
  namespace fs = std::filesystem;
  if (programFolder.empty()) return "";
  std::error_code error;
  const auto holdsExample = [&error](const fs::path& folder) {
    return fs::is_regular_file(pathOf(configurationPath(utf8Of(folder))), error);
  };
  fs::path folder = pathOf(programFolder).lexically_normal();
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
