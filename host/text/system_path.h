// The conversions between the program's texts, which are UTF-8 on every
// system, and the system's paths and texts (UTF-16 on Windows).
#ifndef KIVCAM_HOST_TEXT_SYSTEM_PATH_H
#define KIVCAM_HOST_TEXT_SYSTEM_PATH_H

#include <filesystem>
#include <string>

namespace kivhost {

// A path from a UTF-8 text, and back. On Windows std::filesystem would take a
// narrow text in the ANSI code page: every path goes through these instead.
std::filesystem::path pathOf(const std::string& utf8);
std::string utf8Of(const std::filesystem::path& path);

#if defined(_WIN32)
// Between UTF-8 texts and the system's UTF-16 ones.
std::wstring widen(const std::string& text);
std::string narrow(const std::wstring& wide);

// The system's text for a Win32 error code (GetLastError), without its final
// period and line end ("There is not enough space on the disk"); "system
// error N" when the system has none.
std::string systemErrorText(unsigned long code);
#endif

}  // namespace kivhost

#endif  // KIVCAM_HOST_TEXT_SYSTEM_PATH_H
