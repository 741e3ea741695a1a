// What terminal_color.cpp shares with the code of each system
// (terminal_color_posix.cpp, terminal_color_win32.cpp).
#ifndef KIVCAM_HOST_REPORT_TERMINAL_COLOR_SYSTEM_H
#define KIVCAM_HOST_REPORT_TERMINAL_COLOR_SYSTEM_H

#include <ostream>

namespace kivhost {

// 1 for std::cout, 2 for std::cerr, 0 for any other stream.
int standardStreamOf(const std::ostream& stream);

// Whether the standard stream (1 output, 2 errors) is a terminal, and makes
// what Colors paints show there as colour: on a Windows console through
// escapes where the console takes them, otherwise through the console's text
// attributes (out's buffer is then replaced with one that turns the escapes
// into them).
bool prepareConsole(int stream, std::ostream& out);

}  // namespace kivhost

#endif  // KIVCAM_HOST_REPORT_TERMINAL_COLOR_SYSTEM_H
