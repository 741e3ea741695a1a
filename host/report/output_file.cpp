#include "host/report/output_file.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "host/report/output_file_system.h"
#include "host/text/system_path.h"
#include "host/text/text_file.h"

namespace kivhost {
namespace {

namespace fs = std::filesystem;

// Bytes handed to the system in one write.
constexpr std::size_t kChunk = std::size_t{1} << 20;

// Names tried beside a file for its new text before giving up: the first is
// the file's name and ".kivcam-new", the others add a number, for a file left
// by a command that was killed, or another command writing the same file.
constexpr int kBesideNames = 16;

// Writes all of text to file; with a fault, fails as a full disk does once
// *fault bytes are written.
bool writeAll(SystemFile& file, std::string_view text, const std::size_t* fault,
              SystemError* error) {
  std::size_t done = 0;
  while (done < text.size()) {
    std::size_t size = std::min(kChunk, text.size() - done);
    if (fault != nullptr) {
      if (done >= *fault) {
        *error = diskFullError();
        return false;
      }
      size = std::min(size, *fault - done);
    }
    std::size_t written = 0;
    if (!file.writeSome(text.substr(done, size), &written, error)) return false;
    if (written == 0) {  // no room, and no error said
      *error = diskFullError();
      return false;
    }
    done += written;
  }
  return true;
}

// The file whose text a write to path replaces: the file a link leads to (the
// link stays a link), or path itself.
fs::path replacedFile(const fs::path& path) {
  std::error_code error;
  if (!fs::is_symlink(path, error)) return path;
  const fs::path file = fs::canonical(path, error);
  return error ? path : file;
}

// writeOutputFile, with a fault when fault is not null, and only over a file
// that still holds *was when was is not null.
bool writeFile(const std::string& path, std::string_view text, const char* what,
               std::string* problem, const std::size_t* fault,
               const std::string_view* was = nullptr) {
  const auto failed = [&](SystemError error) {
    *problem = std::string("cannot write ") + what + " to " + path + ": " + reasonOf(error);
    return false;
  };
  SystemError error = 0;
  const fs::path given = pathOf(path);
  const fs::path target = namesDevice(given) ? given : replacedFile(given);
  // A device, a pipe or a console takes the text as it comes: it has no old
  // text to keep, and its name must never be taken by a file.
  if (namesDevice(given) || targetOf(target) == Target::kOther) {
    SystemFile file;
    if (!file.open(target, false, &error) || !writeAll(file, text, fault, &error) ||
        !file.close(&error)) {
      return failed(error);
    }
    return true;
  }
  if (!writable(target, &error)) return failed(error);
  // Beside the file, so that the rename stays on its volume; the old text
  // stays whole until the new one is all on the disk.
  SystemFile file;
  fs::path beside;
  for (int attempt = 0; attempt < kBesideNames && !file.isOpen(); ++attempt) {
    beside = target;
    beside += attempt == 0 ? ".kivcam-new" : ".kivcam-new-" + std::to_string(attempt);
    if (!file.open(beside, true, &error) && !alreadyExists(error)) return failed(error);
  }
  if (!file.isOpen()) return failed(error);
  file.keepModeOf(target);
  const bool written = writeAll(file, text, fault, &error) && file.flush(&error);
  const bool closed = file.close(written ? &error : nullptr);
  if (written && closed && was != nullptr) {
    std::string now;
    std::string why;
    if (!readRegularFile(utf8Of(target), &now, &why) || now != *was) {
      std::error_code ignored;
      fs::remove(beside, ignored);
      *problem = path + " changed since it was read" + (why.empty() ? "" : " (" + why + ")") +
                 ": not written";
      return false;
    }
  }
  if (!written || !closed || !renameOver(beside, target, &error)) {
    std::error_code ignored;
    fs::remove(beside, ignored);
    return failed(error);
  }
  return true;
}

}  // namespace

bool writeOutputFile(const std::string& path, std::string_view text, const char* what,
                     std::string* problem) {
  return writeFile(path, text, what, problem, nullptr);
}

bool replaceReadFile(const std::string& path, std::string_view text, std::string_view was,
                     const char* what, std::string* problem) {
  return writeFile(path, text, what, problem, nullptr, &was);
}

bool writeOutputFileFailingAfter(const std::string& path, std::string_view text, const char* what,
                                 std::string* problem, std::size_t bytes) {
  return writeFile(path, text, what, problem, &bytes);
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
