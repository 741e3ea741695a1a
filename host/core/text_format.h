// How the host shows bytes and numbers in its messages and tables: one rule
// each, shared by every subcommand.
#ifndef KIVCAM_HOST_CORE_TEXT_FORMAT_H
#define KIVCAM_HOST_CORE_TEXT_FORMAT_H

#include <string>
#include <string_view>

namespace kivhost {

// Appends byte as two upper-case hex digits.
void appendHex(std::string& text, unsigned char byte);

// text with each control byte (below 0x20, and 0x7F) shown as \xNN.
std::string escapeControlBytes(std::string_view text);

// text without a leading UTF-8 byte-order mark.
std::string_view withoutByteOrderMark(std::string_view text);

// "1 entry", "3 entries": n and the word for that many.
std::string plural(std::size_t n, const char* one, const char* many);

// A real that reads back to the same double (%.17g; "nan", "inf", "-inf").
std::string exactRealText(double value);

// A real rounded to six significant digits (%.6g), as tables show it.
std::string roundedRealText(double value);

}  // namespace kivhost

#endif  // KIVCAM_HOST_CORE_TEXT_FORMAT_H
