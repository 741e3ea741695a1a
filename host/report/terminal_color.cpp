/*
 * Decides whether a stream gets colour and wraps text in ANSI escapes. colorWanted weighs the
 * user's choice, the environment and the stream, and has prepareConsole ready a standard stream.
 * Colors knows no stream: it goes by its flag alone, so colorWanted should run on a stream before
 * painted text reaches it. Finding text is split into lines, and findingPlace says where each
 * one's place and severity lie.
 */
#include "host/report/terminal_color.h"

#include <cstdlib>
#include <iostream>
#include <streambuf>
#include <string>
#include <string_view>

#include "host/report/terminal_color_system.h"

namespace kivhost {
namespace {

// Whether text[at..] starts with digits and answers the index after them.
std::size_t skipDigits(std::string_view text, std::size_t at) {
  while (at < text.size() && text[at] >= '0' && text[at] <= '9') ++at;
  return at;
}

// In "FILE:LINE:COL: severity: ...", the length of "FILE:LINE:COL" (0 when
// line is not of that form) and the severity's colour.
std::size_t findingPlace(std::string_view line, std::string_view* severity) {
  // In "a.cc:12:5: error: x" the label is found at 9, column is 7 and lineNumber 4, so 9 is
  // returned with "error".
  for (const std::string_view label : {": error: ", ": warning: ", ": note: "}) {
    const std::size_t at = line.find(label);
    if (at == std::string_view::npos) continue;
    // The place must end in ":LINE:COL".
    const std::size_t column = line.rfind(':', at == 0 ? 0 : at - 1);
    if (column == std::string_view::npos || column == 0) continue;
    const std::size_t lineNumber = line.rfind(':', column - 1);
    if (lineNumber == std::string_view::npos) continue;
    // skipDigits also succeeds on an empty run, so "a.cc::5" and "a.cc:12:" need the two separate
    // position checks to be refused.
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

int standardStreamOf(const std::ostream& stream) {
  return &stream == &std::cout ? 1 : &stream == &std::cerr ? 2 : 0;
}

bool colorWanted(ColorWhen when, std::ostream& stream) {
  if (when == ColorWhen::kNever) return false;
  const int standard = standardStreamOf(stream);
  if (when == ColorWhen::kAlways) {
    // The answer is ignored: colour was asked for, even into a pipe.
    if (standard != 0) prepareConsole(standard, stream);
    return true;
  }
  const char* noColor = std::getenv("NO_COLOR");
  if (noColor != nullptr && noColor[0] != '\0') return false;
  const char* term = std::getenv("TERM");
  if (term != nullptr && std::string_view(term) == "dumb") return false;
  // prepareConsole can change the console, so it comes after every refusal, and only with 1 or 2.
  return standard != 0 && prepareConsole(standard, stream);
}

// With code "32", "ok" becomes ESC[32mokESC[0m. The closing 0 resets every attribute, so text
// painted inside painted text would end the outer colour too.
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
  // Newlines are copied outside the escapes, and a final one adds no extra line.
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    const std::string_view line = text.substr(0, end);
    std::string_view severity;
    const std::size_t place = findingPlace(line, &severity);
    if (place == 0) {
      painted += line;
    } else {
      // For place 9 and "error" this is 17, the blank after the severity's colon, which is copied
      // unpainted with the message.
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
