#include "host/report/terminal_color.h"

#include <cstdlib>
#include <iostream>
#include <streambuf>
#include <string>
#include <string_view>

#if defined(_WIN32)
#include <windows.h>

#include "host/report/stream_filter.h"
#else
#include <sys/ioctl.h>
#include <unistd.h>
#endif

namespace kivhost {
namespace {

#if defined(_WIN32)
// Whether the program runs under Wine: its console accepts the
// virtual-terminal mode but shows the escapes as text, while it draws the
// console's own text attributes as colours.
bool underWine() {
  const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

// Writes what Colors paints to a console that does not take escapes: each
// colour escape ("ESC [ codes m") becomes a change of the console's text
// attributes, and the text around it goes on to the stream's own buffer.
// Anything else that starts with ESC is passed on as it is.
class ConsoleAttributes final : public StreamFilter {
 public:
  ConsoleAttributes(std::streambuf* target, HANDLE console, WORD plain)
      : StreamFilter(target), console_(console), plain_(plain), current_(plain) {}

 protected:
  std::streamsize write(const char* text, std::streamsize size) override {
    std::streamsize run = 0;  // bytes of plain text not yet passed on
    for (std::streamsize i = 0; i < size; ++i) {
      const char byte = text[i];
      if (escape_.empty()) {
        if (byte != '\x1b') {
          ++run;
          continue;
        }
        if (!pass(text + i - run, run)) return i;
        run = 0;
        escape_ = byte;
        continue;
      }
      escape_ += byte;
      const bool introduced = escape_.size() > 1 && escape_[1] == '[';
      const bool finalByte = escape_.size() > 2 && byte >= 0x40 && byte <= 0x7e;
      if (introduced && finalByte && byte == 'm') {
        apply(std::string_view(escape_).substr(2, escape_.size() - 3));
        escape_.clear();
      } else if (!introduced || finalByte || escape_.size() > kLongestEscape) {
        if (!pass(escape_.data(), static_cast<std::streamsize>(escape_.size()))) return i;
        escape_.clear();
      }
    }
    return pass(text + size - run, run) ? size : size - run;
  }

 private:
  static constexpr std::size_t kLongestEscape = 16;

  bool pass(const char* text, std::streamsize size) {
    return size == 0 || target()->sputn(text, size) == size;
  }

  // Applies the codes of one colour escape: 0 plain, 1 bold (bright),
  // 30 to 37 a foreground colour, 39 the plain foreground.
  void apply(std::string_view codes) {
    target()->pubsync();  // what was written before takes the old attributes
    constexpr WORD kForeground = FOREGROUND_RED | FOREGROUND_GREEN | FOREGROUND_BLUE;
    for (;;) {
      const std::size_t end = codes.find(';');
      const std::string_view code = codes.substr(0, end);
      if (code.empty() || code == "0") {
        current_ = plain_;
      } else if (code == "1") {
        current_ |= FOREGROUND_INTENSITY;
      } else if (code == "39") {
        current_ = static_cast<WORD>((current_ & ~kForeground) | (plain_ & kForeground));
      } else if (code.size() == 2 && code[0] == '3' && code[1] >= '0' && code[1] <= '7') {
        // The escapes' colour numbers have red as bit 0 and blue as bit 2,
        // the console's the other way round.
        const int colour = code[1] - '0';
        const WORD foreground = static_cast<WORD>(((colour & 1) != 0 ? FOREGROUND_RED : 0) |
                                                  ((colour & 2) != 0 ? FOREGROUND_GREEN : 0) |
                                                  ((colour & 4) != 0 ? FOREGROUND_BLUE : 0));
        current_ = static_cast<WORD>((current_ & ~kForeground) | foreground);
      }
      if (end == std::string_view::npos) break;
      codes.remove_prefix(end + 1);
    }
    SetConsoleTextAttribute(console_, current_);
  }

  HANDLE console_;
  WORD plain_;
  WORD current_;
  std::string escape_;  // an escape begun but not yet ended
};

// Whether the standard stream (1 output, 2 errors) is a console, and makes
// what Colors paints show there as colour: through escapes where the console
// takes them, otherwise through the console's text attributes.
bool prepareConsole(int stream, std::ostream& out) {
  // _isatty is also true for NUL; only a console has a console mode.
  const HANDLE handle = GetStdHandle(stream == 1 ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE);
  DWORD mode = 0;
  if (handle == INVALID_HANDLE_VALUE || !GetConsoleMode(handle, &mode)) return false;
  constexpr DWORD kVirtualTerminal = 0x0004;  // ENABLE_VIRTUAL_TERMINAL_PROCESSING
  if (!underWine() &&
      ((mode & kVirtualTerminal) != 0 || SetConsoleMode(handle, mode | kVirtualTerminal) != 0)) {
    return true;
  }
  static bool translated[3] = {};
  if (!translated[stream]) {
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (!GetConsoleScreenBufferInfo(handle, &info)) return false;
    // Never released: the stream may still be flushed while the program ends.
    out.rdbuf(new ConsoleAttributes(out.rdbuf(), handle, info.wAttributes));
    translated[stream] = true;
  }
  return true;
}
#else
bool prepareConsole(int stream, std::ostream&) {
  return isatty(stream) == 1;
}
#endif

// Whether text[at..] starts with digits and answers the index after them.
std::size_t skipDigits(std::string_view text, std::size_t at) {
  while (at < text.size() && text[at] >= '0' && text[at] <= '9') ++at;
  return at;
}

// In "FILE:LINE:COL: severity: ...", the length of "FILE:LINE:COL" (0 when
// line is not of that form) and the severity's colour.
std::size_t findingPlace(std::string_view line, std::string_view* severity) {
  for (const std::string_view label : {": error: ", ": warning: ", ": note: "}) {
    const std::size_t at = line.find(label);
    if (at == std::string_view::npos) continue;
    // The place must end in ":LINE:COL".
    const std::size_t column = line.rfind(':', at == 0 ? 0 : at - 1);
    if (column == std::string_view::npos || column == 0) continue;
    const std::size_t lineNumber = line.rfind(':', column - 1);
    if (lineNumber == std::string_view::npos) continue;
    if (skipDigits(line, column + 1) != at || column == lineNumber + 1 ||
        skipDigits(line, lineNumber + 1) != column || at == column + 1) {
      continue;
    }
    *severity = label.substr(2, label.size() - 4);
    return at;
  }
  return 0;
}

}  // namespace

bool colorWanted(ColorWhen when, std::ostream& stream) {
  if (when == ColorWhen::kNever) return false;
  const int standard = &stream == &std::cout ? 1 : &stream == &std::cerr ? 2 : 0;
  if (when == ColorWhen::kAlways) {
    if (standard != 0) prepareConsole(standard, stream);
    return true;
  }
  const char* noColor = std::getenv("NO_COLOR");
  if (noColor != nullptr && noColor[0] != '\0') return false;
  const char* term = std::getenv("TERM");
  if (term != nullptr && std::string_view(term) == "dumb") return false;
  return standard != 0 && prepareConsole(standard, stream);
}

bool isTerminal(std::ostream& stream) {
  const int standard = &stream == &std::cout ? 1 : &stream == &std::cerr ? 2 : 0;
  if (standard == 0) return false;
#if defined(_WIN32)
  DWORD mode = 0;
  const HANDLE handle = GetStdHandle(standard == 1 ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE);
  return handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode) != 0;
#else
  return isatty(standard) == 1;
#endif
}

int terminalColumns(std::ostream& stream) {
  const int standard = &stream == &std::cout ? 1 : &stream == &std::cerr ? 2 : 0;
  if (standard == 0) return 80;
#if defined(_WIN32)
  CONSOLE_SCREEN_BUFFER_INFO info;
  const HANDLE handle = GetStdHandle(standard == 1 ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE);
  if (GetConsoleScreenBufferInfo(handle, &info) && info.srWindow.Right > info.srWindow.Left) {
    return info.srWindow.Right - info.srWindow.Left + 1;
  }
#else
  struct winsize size = {};
  if (ioctl(standard, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
#endif
  return 80;
}

std::string Colors::paint(const char* code, std::string_view text) const {
  if (!on_ || text.empty()) return std::string(text);
  std::string painted = "\x1b[";
  painted += code;
  painted += 'm';
  painted += text;
  painted += "\x1b[0m";
  return painted;
}

std::string Colors::error(std::string_view text) const {
  return paint("1;31", text);
}
std::string Colors::warning(std::string_view text) const {
  return paint("1;35", text);
}
std::string Colors::note(std::string_view text) const {
  return paint("1;36", text);
}
std::string Colors::pass(std::string_view text) const {
  return paint("32", text);
}
std::string Colors::fail(std::string_view text) const {
  return paint("1;31", text);
}
std::string Colors::bold(std::string_view text) const {
  return paint("1", text);
}

std::string Colors::finding(std::string_view text) const {
  if (!on_) return std::string(text);
  std::string painted;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    const std::string_view line = text.substr(0, end);
    std::string_view severity;
    const std::size_t place = findingPlace(line, &severity);
    if (place == 0) {
      painted += line;
    } else {
      const std::size_t rest = place + 2 + severity.size() + 1;  // after ": severity:"
      painted += bold(line.substr(0, place + 1));
      painted += ' ';
      const std::string_view label = line.substr(place + 2, severity.size() + 1);
      painted += severity == "error"     ? error(label)
                 : severity == "warning" ? warning(label)
                                         : note(label);
      painted += line.substr(rest);
    }
    if (end == std::string_view::npos) break;
    painted += '\n';
    text.remove_prefix(end + 1);
  }
  return painted;
}

}  // namespace kivhost
