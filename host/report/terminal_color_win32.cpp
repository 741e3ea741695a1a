// The terminal on Win32: the console's mode and size, and its text
// attributes for a console that does not take colour escapes.
#include <windows.h>

#include <algorithm>
#include <cstddef>
#include <iostream>
#include <ostream>
#include <streambuf>
#include <string>
#include <string_view>

#include "host/report/stream_filter.h"
#include "host/report/terminal_color.h"
#include "host/report/terminal_color_system.h"
#include "host/text/system_path.h"

namespace kivhost {
namespace {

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

// Hands text to a console as the characters it holds: the UTF-8 bytes are
// turned into UTF-16 and written with WriteConsoleW, so that the console
// shows 'Çekici' whatever its code page (bytes written to it are read in
// that code page, which is rarely UTF-8). A character whose bytes are split
// between two writes waits for the rest.
class ConsoleText final : public StreamFilter {
 public:
  ConsoleText(std::streambuf* target, HANDLE console) : StreamFilter(target), console_(console) {}

 protected:
  std::streamsize write(const char* text, std::streamsize size) override {
    pending_.append(text, static_cast<std::size_t>(size));
    const std::size_t complete = completeLength(pending_);
    if (complete == 0) return size;
    target()->pubsync();  // what reached the buffer behind goes first
    const std::wstring wide = widen(pending_.substr(0, complete));
    pending_.erase(0, complete);
    const wchar_t* next = wide.data();
    std::size_t left = wide.size();
    while (left > 0) {
      const DWORD piece = static_cast<DWORD>(std::min<std::size_t>(left, 8192));
      DWORD written = 0;
      if (!WriteConsoleW(console_, next, piece, &written, nullptr) || written == 0) return 0;
      next += written;
      left -= written;
    }
    return size;
  }

 private:
  // The bytes of text up to the start of a last character that is not whole.
  static std::size_t completeLength(const std::string& text) {
    const std::size_t size = text.size();
    for (std::size_t back = 1; back <= 3 && back <= size; ++back) {
      const auto byte = static_cast<unsigned char>(text[size - back]);
      if ((byte & 0xC0) == 0x80) continue;  // a continuation byte: look further back
      const std::size_t needed = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC0 ? 2 : 1;
      return needed > back ? size - back : size;
    }
    return size;
  }

  HANDLE console_;
  std::string pending_;
};

}  // namespace

void prepareConsoleText() {
  static bool prepared = false;
  if (prepared) return;
  prepared = true;
  std::ostream* const streams[] = {&std::cout, &std::cerr};
  for (int stream = 1; stream <= 2; ++stream) {
    const HANDLE handle = GetStdHandle(stream == 1 ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE);
    DWORD mode = 0;
    if (handle == INVALID_HANDLE_VALUE || !GetConsoleMode(handle, &mode)) continue;
    std::ostream& out = *streams[stream - 1];
    // Never released: the stream may still be flushed while the program ends.
    out.rdbuf(new ConsoleText(out.rdbuf(), handle));
  }
}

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

bool isTerminal(std::ostream& stream) {
  const int standard = standardStreamOf(stream);
  if (standard == 0) return false;
  DWORD mode = 0;
  const HANDLE handle = GetStdHandle(standard == 1 ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE);
  return handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode) != 0;
}

int terminalColumns(std::ostream& stream) {
  const int standard = standardStreamOf(stream);
  if (standard == 0) return 80;
  CONSOLE_SCREEN_BUFFER_INFO info;
  const HANDLE handle = GetStdHandle(standard == 1 ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE);
  if (GetConsoleScreenBufferInfo(handle, &info) && info.srWindow.Right > info.srWindow.Left) {
    return info.srWindow.Right - info.srWindow.Left + 1;
  }
  return 80;
}

}  // namespace kivhost
