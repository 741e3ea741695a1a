// Writing a file the user asked for (a page, a JUnit report): the whole text
// or a reason, never a silent half.
#ifndef KIVCAM_HOST_REPORT_OUTPUT_FILE_H
#define KIVCAM_HOST_REPORT_OUTPUT_FILE_H

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace kivhost {

// Writes text to the file at path (UTF-8), replacing what it held: written
// beside it (PATH.kivcam-new), put on the disk and renamed over it, so that a
// reader sees the old text or the new and a failure leaves the old file whole.
// The file keeps its permissions; a link keeps leading to it. A device, a
// pipe or a console (/dev/stdout, NUL) is written as it is. On failure
// answers false and sets *problem to "cannot write WHAT to PATH: reason", the
// reason as the system gives it ("No such file or directory", "No space left
// on device"; on Windows the system's message for its error).
bool writeOutputFile(const std::string& path, std::string_view text, const char* what,
                     std::string* problem);

// writeOutputFile for a file that was read as was and is now given its new
// text (check --fix): just before the rename the file is read again, and when
// it no longer holds was (another program saved it meanwhile) nothing is
// written and *problem says "PATH changed since it was read: not written".
bool replaceReadFile(const std::string& path, std::string_view text, std::string_view was,
                     const char* what, std::string* problem);

// For tests: writeOutputFile with a write that fails as a full disk makes it
// fail, once bytes bytes of text are written.
bool writeOutputFileFailingAfter(const std::string& path, std::string_view text, const char* what,
                                 std::string* problem, std::size_t bytes);

// A file that a command reads, and what it is to the user ("the
// configuration", "the session").
struct ReadFile {
  std::string path;
  std::string what;
};

// Whether writing WHAT to output would replace one of the files the command
// reads: the same file however it is named (another spelling of the path, a
// link), compared by the file's identity, not by its name. "" when it would
// not; otherwise "--html PAGE would replace the configuration
// G/modules/KivCam.txt, which this command reads". A file that does not
// exist yet replaces nothing.
std::string replacedInput(const std::string& option, const std::string& output,
                          const std::vector<ReadFile>& inputs);

}  // namespace kivhost

#endif  // KIVCAM_HOST_REPORT_OUTPUT_FILE_H
