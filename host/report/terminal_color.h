// Colour on a terminal: errors, warnings, notes and verdicts, as ANSI escapes,
// which a Windows console that does not take them gets as its own text
// attributes. Nothing is coloured unless the text goes to a terminal (or the
// user asked for colour): files, pipes and tests get plain text.
#ifndef KIVCAM_HOST_REPORT_TERMINAL_COLOR_H
#define KIVCAM_HOST_REPORT_TERMINAL_COLOR_H

#include <ostream>
#include <string>
#include <string_view>

namespace kivhost {

// --color=auto|always|never.
enum class ColorWhen { kAuto, kAlways, kNever };

// Whether what is written to stream is coloured: kAlways and kNever as they
// say; kAuto only when stream is std::cout or std::cerr, that stream is a
// terminal (on Windows a console), NO_COLOR is unset or empty and TERM is not
// "dumb". On a Windows console this makes the colours show: it turns on the
// console's escape processing where escapes are known to work, and otherwise
// (old consoles, Wine's) has the stream turn them into text attributes.
bool colorWanted(ColorWhen when, std::ostream& stream);

// On Windows, has std::cout and std::cerr, where they are consoles, hand their
// UTF-8 text to the console as the characters it holds (UTF-16, through
// WriteConsoleW), whatever the console's code page; a pipe or a file still
// gets the UTF-8 bytes. Elsewhere nothing: a terminal takes the bytes. Called
// once, before anything is written.
void prepareConsoleText();

// Whether stream is std::cout or std::cerr and that stream is a terminal (on
// Windows a console), where a line can be rewritten in place.
bool isTerminal(std::ostream& stream);

// The width of the terminal that stream writes to, in columns; 80 when it is
// not known.
int terminalColumns(std::ostream& stream);

// Paints texts, or leaves them as they are when off.
class Colors {
 public:
  explicit Colors(bool on = false) : on_(on) {}
  bool on() const { return on_; }

  std::string error(std::string_view text) const;    // bold red
  std::string warning(std::string_view text) const;  // bold magenta
  std::string note(std::string_view text) const;     // bold cyan
  std::string pass(std::string_view text) const;     // green
  std::string fail(std::string_view text) const;     // bold red
  std::string bold(std::string_view text) const;

  // A compiler-style finding ("FILE:LINE:COL: error: what", with any lines
  // after it): each line of that form gets its place in bold and its severity
  // coloured; the other lines stay as they are.
  std::string finding(std::string_view text) const;

 private:
  std::string paint(const char* code, std::string_view text) const;
  bool on_;
};

}  // namespace kivhost

#endif  // KIVCAM_HOST_REPORT_TERMINAL_COLOR_H
