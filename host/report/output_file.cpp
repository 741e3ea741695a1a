#include "host/report/output_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "host/text/system_path.h"

namespace kivhost {

bool writeOutputFile(const std::string& path, std::string_view text, const char* what,
                     std::string* problem) {
  const auto failed = [&](int error) {
    *problem = std::string("cannot write ") + what + " to " + path + ": " +
               std::strerror(error != 0 ? error : EIO);
    return false;
  };
  // C streams, not std::ofstream: their errno says why a write failed.
#if defined(_WIN32)
  std::FILE* file = _wfopen(pathOf(path).c_str(), L"wb");
#else
  std::FILE* file = std::fopen(path.c_str(), "wb");
#endif
  if (file == nullptr) return failed(errno);
  errno = 0;
  const bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
  const int writeError = errno;
  errno = 0;
  // What stayed in the stream's buffer is written here: a full disk may show
  // only now.
  const bool closed = std::fclose(file) == 0;
  if (!written) return failed(writeError);
  if (!closed) return failed(errno);
  return true;
}

std::string replacedInput(const std::string& option, const std::string& output,
                          const std::vector<ReadFile>& inputs) {
  for (const ReadFile& input : inputs) {
    std::error_code error;
    // false, with error set, when either does not exist: nothing is replaced.
    if (std::filesystem::equivalent(pathOf(output), pathOf(input.path), error)) {
      std::string replaced = option;
      replaced += " " + output + " would replace " + input.what + " ";
      replaced += input.path + ", which this command reads";
      return replaced;
    }
  }
  return "";
}

}  // namespace kivhost
