// Where the running program lives, what it was given, and where its bundled
// example is. Paths and texts cross to the system through
// host/text/system_path.h.
#ifndef KIVCAM_HOST_PROGRAM_PROGRAM_PATH_H
#define KIVCAM_HOST_PROGRAM_PROGRAM_PATH_H

#include <string>
#include <vector>

#include "host/text/system_path.h"

namespace kivhost {

// The program's arguments after its name, as UTF-8 texts. On Windows they are
// taken from the wide command line (GetCommandLineW), whatever the code page;
// elsewhere they are argv as given.
std::vector<std::string> programArguments(int argc, char** argv);

// The running program's own file (/proc/self/exe, GetModuleFileNameW), or "".
std::string programPath();

// The folder of the running program, with its trailing separator, or "".
std::string programDirectory();

// Where the user guide is, as the release archive lays it out: user-guide.md
// beside the program (a SARIF log's rules link into it).
std::string userGuidePath();

// The folder of the bundled example, for a program in programFolder: that
// folder itself when it holds modules/KivCam.txt (the release archive), else the
// first examples/ with modules/KivCam.txt found in it or a folder above it (the
// build tree). "" when there is none.
std::string findExamplesFolder(const std::string& programFolder);

#if defined(_WIN32)
std::wstring programPathWide();
#endif

}  // namespace kivhost

#endif  // KIVCAM_HOST_PROGRAM_PROGRAM_PATH_H
