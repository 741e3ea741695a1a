// The stand-in host's file service: resolving a request, memory files, open,
// process and close.
#include "host/module/file_service.h"

#include <cstring>
#include <utility>

#include "host/text/text_file.h"
#include "host/text/text_format.h"

namespace kivhost {
namespace {

#if defined(_WIN32)
constexpr char kPathSeparator = '\\';
#else
constexpr char kPathSeparator = '/';
#endif

// strnlen stops at the field's end, so a field with no NUL yields text exactly size characters
// long. resolve relies on that length to detect an unterminated name.
std::string requestText(const char* field, std::size_t size) {
  return std::string(field, strnlen(field, size));
}

// The match is exact: "r+", "w" and an empty mode are all refused.
bool isReadingMode(const std::string& mode) {
  return mode == "r" || mode == "rt" || mode == "rb";
}

}  // namespace

void FileService::addFile(const std::string& hostName, std::string contents) {
  // Adding a name again swaps in a new text. Files already open or processed keep the old one
  // through their own shared pointers.
  memoryFiles_[hostName] = std::make_shared<const std::string>(std::move(contents));
}

bool FileService::resolve(const kiv::FileRequest& request, std::string* path,
                          std::string* problem) const {
  const std::string name = requestText(request.name, sizeof request.name);
  const std::string mode = requestText(request.mode, sizeof request.mode);
  // A name that fills its whole field left no room for the NUL, so the longest name accepted is
  // one character shorter than the field.
  if (name.size() == sizeof request.name) {
    *problem = "file request refused: its name is not NUL-terminated within 64 bytes";
    return false;
  }
  if (!isReadingMode(mode)) {
    *problem =
        "file request for " + name + " refused: mode '" + mode + "' is not reading (r, rt or rb)";
    return false;
  }
  const std::vector<std::string> parts = splitAt(name, '\\');
  for (const std::string& part : parts) {
    if (part.empty() || part == "." || part == ".." ||
        part.find_first_of("/:") != std::string::npos) {
      *problem = "file request for " + name + " refused: the path leaves the game folder";
      return false;
    }
  }
  // Checked after the name rules, so a file in memory under a name such as "a/b" still cannot be
  // opened. The empty path is what tells open to take the text from memory.
  if (memoryFiles_.count(name) != 0) {
    *path = "";
    return true;
  }
  if (root_.empty()) {
    *problem = "no such file: " + name;
    return false;
  }
  // The file is opened, and its final path compared with the root's, only
  // when the module opens it (readRegularFileWithin): a link inside the folder
  // may still point out of it.
  std::string file = root_;
  // Off Windows, root "game" and name "modules\KivCam.txt" give "game/modules/KivCam.txt".
  for (const std::string& part : parts) file += std::string(1, kPathSeparator) + part;
  *path = file;
  return true;
}

bool FileService::open(const kiv::FileRequest& request, std::string* problem) {
  std::string path;
  const std::string name = requestText(request.name, sizeof request.name);
  if (!resolve(request, &path, problem)) return false;
  if (path.empty()) {
    // resolve has just found the name, so the lookup adds no empty entry. Opening a name that is
    // already open replaces its entry.
    openFiles_[name] = {name, memoryFiles_[name]};  // shared, not copied
    return true;
  }
  std::string contents;
  std::string why;
  if (readRegularFileWithin(root_, path, &contents, &why)) {
    // The key is the request's name, which close and process look up; the path serves only as the
    // display name.
    openFiles_[name] = {path, std::make_shared<const std::string>(std::move(contents))};
    return true;
  }
  *problem = why == "no such file" ? "no such file: " + name + " (looked for " + path + ")"
                                   : "file request for " + name + " refused: " + path + " " + why;
  return false;
}

void FileService::close(const kiv::FileRequest& request) {
  openFiles_.erase(requestText(request.name, sizeof request.name));
}

bool FileService::process(const kiv::FileRequest& request, ProcessedFile* file,
                          std::string* problem) {
  const std::string name = requestText(request.name, sizeof request.name);
  const auto open = openFiles_.find(name);
  if (open == openFiles_.end()) {
    *problem = "process of " + name + ", which is not open";
    return false;
  }
  *file = open->second;
  // The copy shares the text and outlives close. A file processed twice is listed twice.
  processedFiles_.push_back(*file);
  return true;
}

}  // namespace kivhost
