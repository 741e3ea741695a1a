// Reading a whole file, for the configuration, sessions and `check`.
#ifndef KIVCAM_HOST_TEXT_FILE_H
#define KIVCAM_HOST_TEXT_FILE_H

#include <string>

namespace kivhost {

// The bytes of the file at path, unchanged; false when it cannot be opened or
// read, and *contents is then untouched.
bool readWholeFile(const std::string& path, std::string* contents);

}  // namespace kivhost

#endif  // KIVCAM_HOST_TEXT_FILE_H
