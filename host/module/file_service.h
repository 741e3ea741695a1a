// The stand-in host's file service: which files a module may open (those held
// in memory, and regular files reached by a relative path inside the game
// folder), the files it has open and the files it has had processed. Why a
// request was refused is handed back to the host, which keeps it.
#ifndef KIVCAM_HOST_MODULE_FILE_SERVICE_H
#define KIVCAM_HOST_MODULE_FILE_SERVICE_H

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "kivcam/records.h"

namespace kivhost {

// A file the host processed for the module: the name it goes by in
// diagnostics, and its whole text (shared with the open file, not copied).
struct ProcessedFile {
  std::string displayName;
  std::shared_ptr<const std::string> contents;
};

class FileService {
 public:
  // The folder that file names are resolved against ("" means none: only files
  // added with addFile exist).
  void setRoot(std::string root) { root_ = std::move(root); }
  // A file held in memory under its host name ("modules\\KivCam.txt"); it is
  // found before any file on disk.
  void addFile(const std::string& hostName, std::string contents);

  // Opens the file the request names, for reading only; false, with *problem
  // set, when it is refused or cannot be read.
  bool open(const kiv::FileRequest& request, std::string* problem);
  // Closes the file opened with the same name; closing one not open is no fault.
  void close(const kiv::FileRequest& request);
  // The open file the request names, added to processedFiles(); false, with
  // *problem set, when it is not open. The text stays the caller's to hold
  // even when the module closes the file meanwhile.
  bool process(const kiv::FileRequest& request, ProcessedFile* file, std::string* problem);

  // Every file processed, in order.
  const std::vector<ProcessedFile>& processedFiles() const { return processedFiles_; }

 private:
  // Where the request's file is: true with *path "" for a file in memory, the
  // path below the root for one on disk; false with *problem set when the
  // request is refused.
  bool resolve(const kiv::FileRequest& request, std::string* path, std::string* problem) const;

  std::string root_;
  std::map<std::string, std::shared_ptr<const std::string>> memoryFiles_;
  std::map<std::string, ProcessedFile> openFiles_;  // by the request's name
  std::vector<ProcessedFile> processedFiles_;
};

}  // namespace kivhost

#endif  // KIVCAM_HOST_MODULE_FILE_SERVICE_H
