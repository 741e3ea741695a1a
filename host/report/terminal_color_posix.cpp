// The terminal natively: whether a stream is one, and its width.
#include <sys/ioctl.h>
#include <unistd.h>

#include <ostream>

#include "host/report/terminal_color.h"
#include "host/report/terminal_color_system.h"

namespace kivhost {

void prepareConsoleText() {}

// The stream numbers 1 and 2 are also the POSIX file descriptors, so they go to isatty directly.
// The stream's buffer stays as it is.
bool prepareConsole(int stream, std::ostream&) {
  return isatty(stream) == 1;
}

bool isTerminal(std::ostream& stream) {
  const int standard = standardStreamOf(stream);
  if (standard == 0) return false;
  return isatty(standard) == 1;
}

int terminalColumns(std::ostream& stream) {
  const int standard = standardStreamOf(stream);
  if (standard == 0) return 80;
  struct winsize size = {};
  // A terminal may report a width of 0 when its size was never set; that counts as unknown.
  if (ioctl(standard, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
  return 80;
}

}  // namespace kivhost
