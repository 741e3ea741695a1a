/*
 * Judges bytes as UTF-8 through one decoder, utf8Sequence, so that the test and the rewriting
 * cannot disagree. isUtf8 and utf8Text both walk the text by the length it returns and treat 0 as
 * a bad byte.
 */
#include "host/core/utf8_text.h"

#include "host/core/text_format.h"

namespace kivhost {

std::size_t utf8Sequence(std::string_view text, std::size_t i, unsigned* codePoint) {
  const unsigned char lead = static_cast<unsigned char>(text[i]);
  if (lead < 0x80) {
    *codePoint = lead;
    return 1;
  }
  std::size_t length = 0;
  unsigned value = 0;
  unsigned least = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2, value = lead & 0x1Fu, least = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3, value = lead & 0x0Fu, least = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4, value = lead & 0x07u, least = 0x10000;
  } else {
    return 0;
  }
  // Keeps text[i + k] below within the text.
  if (i + length > text.size()) return 0;
  for (std::size_t k = 1; k < length; ++k) {
    const unsigned char next = static_cast<unsigned char>(text[i + k]);
    if ((next & 0xC0) != 0x80) return 0;
    value = (value << 6) | (next & 0x3Fu);
  }
  // least refuses overlong forms: E0 80 80 decodes to 0, below the 0x800 that three bytes must
  // reach.
  if (value < least || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return 0;
  *codePoint = value;
  return length;
}

bool isUtf8(std::string_view text) {
  unsigned codePoint = 0;
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t n = utf8Sequence(text, i, &codePoint);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

std::string utf8Text(std::string_view bytes) {
  if (isUtf8(bytes)) return std::string(bytes);
  std::string out;
  out.reserve(bytes.size() + bytes.size() / 4);
  unsigned codePoint = 0;
  for (std::size_t i = 0; i < bytes.size();) {
    const std::size_t n = utf8Sequence(bytes, i, &codePoint);
    if (n == 0) {
      out += "\\x";
      appendHex(out, static_cast<unsigned char>(bytes[i]));
      // Steps over one byte, not the length its lead promised, so that good text after it
      // survives: E2 41 becomes \xE2A.
      ++i;
    } else {
      out.append(bytes.data() + i, n);
      i += n;
    }
  }
  return out;
}

}  // namespace kivhost
