// Writing a file the user asked for (a page, a JUnit report): the whole text
// or a reason, never a silent half.
#ifndef KIVCAM_HOST_CORE_OUTPUT_FILE_H
#define KIVCAM_HOST_CORE_OUTPUT_FILE_H

#include <string>
#include <string_view>

namespace kivhost {

// Writes text to the file at path (UTF-8), replacing what it held. On failure
// answers false and sets *problem to "cannot write WHAT to PATH: reason", the
// reason as the system gives it ("No such file or directory", "No space left
// on device").
bool writeOutputFile(const std::string& path, std::string_view text, const char* what,
                     std::string* problem);

}  // namespace kivhost

#endif  // KIVCAM_HOST_CORE_OUTPUT_FILE_H
