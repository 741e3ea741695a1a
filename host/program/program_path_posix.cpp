// Where the running program lives and what it was given, natively:
// /proc/self/exe and argv.
#include <unistd.h>

#include <climits>
#include <string>
#include <vector>

#include "host/program/program_path.h"

namespace kivhost {

std::string programPath() {
  std::vector<char> buffer(PATH_MAX + 1);
  const ssize_t length = readlink("/proc/self/exe", buffer.data(), buffer.size() - 1);
  if (length <= 0) return "";
  return std::string(buffer.data(), static_cast<std::size_t>(length));
}

std::vector<std::string> programArguments(int argc, char** argv) {
  std::vector<std::string> arguments;
  for (int i = 1; i < argc; ++i) arguments.emplace_back(argv[i]);
  return arguments;
}

}  // namespace kivhost
