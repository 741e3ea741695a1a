// Where the running program lives, and (on Windows) the conversions between the
// program's narrow texts and the system's wide ones.
#ifndef KIVCAM_HOST_CORE_PROGRAM_PATH_H
#define KIVCAM_HOST_CORE_PROGRAM_PATH_H

#include <string>

namespace kivhost {

// The running program's own file (/proc/self/exe, GetModuleFileNameW), or "".
std::string programPath();

// The folder of the running program, with its trailing separator, or "".
std::string programDirectory();

#if defined(_WIN32)
std::wstring programPathWide();
// Between narrow texts (the ANSI code page) and the system's wide ones.
std::wstring widen(const std::string& text);
std::string narrow(const std::wstring& wide);
#endif

}  // namespace kivhost

#endif  // KIVCAM_HOST_CORE_PROGRAM_PATH_H
