/*
 * Small helpers that turn bytes, counts and reals into text for display.
 */
#include "host/core/text_format.h"

#include <cmath>
#include <cstdio>

namespace kivhost {

void appendHex(std::string& text, unsigned char byte) {
  static const char kHex[] = "0123456789ABCDEF";
  text += kHex[byte >> 4];
  text += kHex[byte & 15];
}

std::string escapeControlBytes(std::string_view text) {
  std::string shown;
  for (const char c : text) {
    const unsigned char u = static_cast<unsigned char>(c);
    // Testing the unsigned value lets bytes from 0x80 up pass unchanged, so UTF-8 text stays
    // whole; a tab becomes \x09.
    if (u < 0x20 || u == 0x7F) {
      shown += "\\x";
      appendHex(shown, u);
    } else {
      shown += c;
    }
  }
  return shown;
}

std::string_view withoutByteOrderMark(std::string_view text) {
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  return text;
}

std::string plural(std::size_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

std::string exactRealText(double value) {
  if (std::isnan(value)) return "nan";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  char text[40];
  // Seventeen significant digits are enough to read a double back exactly: 0.1 shows as
  // 0.10000000000000001.
  std::snprintf(text, sizeof text, "%.17g", value);
  return text;
}

std::string roundedRealText(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.6g", value);
  return text;
}

}  // namespace kivhost
