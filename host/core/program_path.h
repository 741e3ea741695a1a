// Where the running program lives and where its bundled example is, and the conversions between the
// program's texts, which are UTF-8 on every system, and the system's paths (UTF-16 on Windows).
#ifndef KIVCAM_HOST_CORE_PROGRAM_PATH_H
#define KIVCAM_HOST_CORE_PROGRAM_PATH_H

#include <filesystem>
#include <string>
#include <vector>

namespace kivhost {

// The program's arguments after its name, as UTF-8 texts. On Windows they are
// taken from the wide command line (GetCommandLineW), whatever the code page;
// elsewhere they are argv as given.
std::vector<std::string> programArguments(int argc, char** argv);

// The running program's own file (/proc/self/exe, GetModuleFileNameW), or "".
std::string programPath();

// The folder of the running program, with its trailing separator, or "".
std::string programDirectory();

// A path from a UTF-8 text, and back. On Windows std::filesystem would take a
// narrow text in the ANSI code page: every path goes through these instead.
std::filesystem::path pathOf(const std::string& utf8);
std::string utf8Of(const std::filesystem::path& path);

// The folder of the bundled example, for a program in programFolder: that
// folder itself when it holds modules/KivCam.txt (the release archive), else the
// first examples/ with modules/KivCam.txt found in it or a folder above it (the
// build tree). "" when there is none.
std::string findExamplesFolder(const std::string& programFolder);

#if defined(_WIN32)
std::wstring programPathWide();
// Between UTF-8 texts and the system's UTF-16 ones.
std::wstring widen(const std::string& text);
std::string narrow(const std::wstring& wide);
#endif

}  // namespace kivhost

#endif  // KIVCAM_HOST_CORE_PROGRAM_PATH_H
