/*
 * Decodes UTF-8 strictly and turns raw bytes into well-formed text for JSON, XML and terminal
 * output. utf8SequenceLength is the one decoder: isUtf8 steps through a text by the lengths it
 * gives, and the header's transformUtf8 uses it to tell characters from stray bytes. The output
 * functions differ in the keep and append callables they pass to transformUtf8.
 */
#include "host/text/utf8_text.h"

#include "host/text/text_format.h"

namespace kivhost {

void appendByteEscape(std::string* out, unsigned char byte) {
  *out += "\\x";
  appendHex(*out, byte);
}

namespace {

bool isControl(unsigned codePoint) {
  return codePoint < 0x20 || (codePoint >= 0x7F && codePoint <= 0x9F);
}

void appendAsIs(std::string* out, unsigned, std::string_view character) {
  out->append(character.data(), character.size());
}

}  // namespace

std::size_t utf8SequenceLength(std::string_view text, std::size_t i, unsigned* codePoint) {
  const unsigned char lead = static_cast<unsigned char>(text[i]);
  if (lead < 0x80) {
    *codePoint = lead;
    return 1;
  }
  std::size_t length = 0;
  unsigned value = 0;
  unsigned least = 0;
  // C0 and C1 could start only overlong two-byte forms, and F5 and above only values past
  // U+10FFFF, so these ranges leave them out.
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2, value = lead & 0x1Fu, least = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3, value = lead & 0x0Fu, least = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4, value = lead & 0x07u, least = 0x10000;
  } else {
    return 0;
  }
  // The trailing bytes must lie within text before the loop below reads them.
  if (i + length > text.size()) return 0;
  for (std::size_t k = 1; k < length; ++k) {
    const unsigned char next = static_cast<unsigned char>(text[i + k]);
    if ((next & 0xC0) != 0x80) return 0;
    value = (value << 6) | (next & 0x3Fu);
  }
  // The lead byte alone does not settle the range: E0 80 80 decodes to 0, below its least of
  // 0x800, and F4 90 80 80 to 0x110000. Both are refused, and *codePoint stays unwritten.
  if (value < least || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return 0;
  *codePoint = value;
  return length;
}

bool isUtf8(std::string_view text) {
  unsigned codePoint = 0;
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t n = utf8SequenceLength(text, i, &codePoint);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

std::string utf8Text(std::string_view bytes) {
  if (isUtf8(bytes)) return std::string(bytes);  // the common case: one pass, one copy
  return transformUtf8(
      bytes, [](unsigned) { return true; }, &appendAsIs);
}

std::string jsonSafeText(std::string_view bytes) {
  return utf8Text(bytes);
}

bool appendMarkupReference(std::string* out, unsigned codePoint, const char* apostrophe) {
  switch (codePoint) {
    case '&':
      *out += "&amp;";
      return true;
    case '<':
      *out += "&lt;";
      return true;
    case '>':
      *out += "&gt;";
      return true;
    case '"':
      *out += "&quot;";
      return true;
    case '\'':
      *out += apostrophe;
      return true;
    default:
      return false;
  }
}

std::string xmlSafeText(std::string_view bytes, bool attribute) {
  const auto keep = [](unsigned c) {
    return (c >= 0x20 || c == '\t' || c == '\n' || c == '\r') && c != 0xFFFE && c != 0xFFFF;
  };
  const auto append = [attribute](std::string* out, unsigned c, std::string_view character) {
    // A carriage return is not let through raw even in element text: an XML parser turns a raw one
    // into a line feed, so it goes on to become &#13; below.
    if (!attribute && (c == '\n' || c == '\t')) {
      *out += static_cast<char>(c);
      return;
    }
    if (appendMarkupReference(out, c, "&apos;")) return;
    switch (c) {
      case '\n':
        *out += "&#10;";
        break;
      case '\r':
        *out += "&#13;";
        break;
      case '\t':
        *out += "&#9;";
        break;
      default:
        out->append(character.data(), character.size());
    }
  };
  return transformUtf8(bytes, keep, append);
}

std::string lineSafeText(std::string_view bytes) {
  return transformUtf8(
      bytes, [](unsigned c) { return !isControl(c); }, &appendAsIs);
}

}  // namespace kivhost
