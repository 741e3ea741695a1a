// The one rule by which texts from outside (a module's information texts and
// output, file names, configuration bytes) reach the host's JSON, XML, HTML
// and terminal output: well-formed UTF-8 is kept as it is, and every byte that
// is not part of a well-formed UTF-8 sequence (a stray continuation byte, a
// sequence cut short, an overlong form, a surrogate, a code point past
// U+10FFFF) is written as the four characters \xNN, NN its value in upper-case
// hex. A writer given such a text can never meet an invalid byte, so it never
// throws.
#ifndef KIVCAM_HOST_TEXT_UTF8_TEXT_H
#define KIVCAM_HOST_TEXT_UTF8_TEXT_H

#include <cstddef>
#include <string>
#include <string_view>

namespace kivhost {

// The length of the well-formed UTF-8 sequence at text[i] (i < text.size()),
// or 0 when the byte there starts none (overlong forms, surrogates and code
// points past U+10FFFF included). *codePoint receives its value.
std::size_t utf8SequenceLength(std::string_view text, std::size_t i, unsigned* codePoint);

// Appends byte as the rule writes it: the four characters \xNN.
void appendByteEscape(std::string* out, unsigned char byte);

// Walks bytes by the rule: keep(codePoint) decides whether a well-formed
// character is kept (appended by append(&out, codePoint, its bytes)) or shown
// as \xNN of its bytes; a byte that starts no well-formed character is \xNN.
template <typename Keep, typename Append>
std::string transformUtf8(std::string_view bytes, Keep keep, Append append) {
  std::string out;
  out.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size();) {
    unsigned codePoint = 0;
    const std::size_t n = utf8SequenceLength(bytes, i, &codePoint);
    if (n == 0) {
      appendByteEscape(&out, static_cast<unsigned char>(bytes[i]));
      ++i;
      continue;
    }
    if (keep(codePoint)) {
      append(&out, codePoint, bytes.substr(i, n));
    } else {
      for (std::size_t k = 0; k < n; ++k) {
        appendByteEscape(&out, static_cast<unsigned char>(bytes[i + k]));
      }
    }
    i += n;
  }
  return out;
}

// Appends the character reference of a markup character (& < > " and ', the
// last as apostrophe) and answers true; false, appending nothing, for any other.
bool appendMarkupReference(std::string* out, unsigned codePoint, const char* apostrophe);

// True when every byte of text is part of a well-formed UTF-8 sequence.
bool isUtf8(std::string_view text);

// bytes by the rule above: always well-formed UTF-8.
std::string utf8Text(std::string_view bytes);

// bytes with each byte that is not UTF-8 as \xNN (utf8Text); ready for a JSON
// string.
std::string jsonSafeText(std::string_view bytes);

// bytes as XML 1.0 attribute text (or, with attribute false, element text):
// the rule above, then the characters XML cannot hold (controls other than tab
// and line ends, and the noncharacters U+FFFE, U+FFFF) as \xNN of their
// bytes, and & < > " ' as character references. In an attribute, tabs and
// line ends are character references too, so that a parser keeps them.
std::string xmlSafeText(std::string_view bytes, bool attribute = true);

// bytes for a terminal line: the rule above, and every control character
// (C0, DEL, C1; tabs and line ends too) as \xNN, so that no text can start a
// line of its own or send a terminal command.
std::string lineSafeText(std::string_view bytes);

}  // namespace kivhost

#endif  // KIVCAM_HOST_TEXT_UTF8_TEXT_H
