// Text for the host's HTML pages: bytes made safe to show, and the page file.
#ifndef KIVCAM_HOST_REPORT_HTML_TEXT_H
#define KIVCAM_HOST_REPORT_HTML_TEXT_H

#include <cstddef>
#include <string>
#include <string_view>

namespace kivhost {

// bytes as HTML text: &, <, >, " and ' as character references; bytes that
// are not part of well-formed UTF-8, and control characters, as \xNN (line
// ends and tabs too unless keepLineEnds says otherwise).
std::string htmlText(std::string_view bytes, bool keepLineEnds = false);

// How many characters bytes take when htmlText shows them (an escaped byte
// takes four).
std::size_t shownLength(std::string_view bytes);

// Writes text to the file at path; false with *problem set ("cannot write
// the page to PATH: reason") when it cannot.
bool writePageFile(const std::string& path, const std::string& text, std::string* problem);

}  // namespace kivhost

#endif  // KIVCAM_HOST_REPORT_HTML_TEXT_H
