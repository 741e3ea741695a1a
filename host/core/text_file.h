// Reading a whole file, for the configuration, sessions and `check`: only a
// regular file is read, so that a FIFO, a device or a folder given by mistake
// (or by a link) cannot block the host or make it read without end.
#ifndef KIVCAM_HOST_TEXT_FILE_H
#define KIVCAM_HOST_TEXT_FILE_H

#include <string>

namespace kivhost {

// The bytes of the regular file at path (UTF-8), unchanged. False when it
// cannot be opened or read, or is not a regular file; *problem then says why
// in words for a message ("no such file", "is a FIFO, not a regular file"...)
// and *contents is untouched. Opening never blocks.
bool readRegularFile(const std::string& path, std::string* contents, std::string* problem);

// As readRegularFile, and the file actually opened must lie inside the folder
// root, as the final paths of both show (links, junctions and ".." followed);
// otherwise *problem says that it leads out of the folder.
bool readRegularFileWithin(const std::string& root, const std::string& path, std::string* contents,
                           std::string* problem);

// What readRegularFile would answer for path, without reading it: "" for a
// regular file it can open, otherwise its *problem ("no such file", "is a
// device, not a regular file"...).
std::string regularFileProblem(const std::string& path);

// readRegularFile without the reason.
bool readWholeFile(const std::string& path, std::string* contents);

}  // namespace kivhost

#endif  // KIVCAM_HOST_TEXT_FILE_H
