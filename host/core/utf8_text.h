// The one rule by which bytes that are not UTF-8 become text: every text the
// host writes as JSON, XML or HTML goes through it, so that no writer meets a
// byte it cannot encode. Well-formed UTF-8 is kept as it is; each byte that
// is not part of a well-formed sequence (a stray continuation byte, a sequence
// cut short, an overlong form, a surrogate, a code point past U+10FFFF) is
// written as the four characters \xNN, NN its value in upper-case hex.
#ifndef KIVCAM_HOST_CORE_UTF8_TEXT_H
#define KIVCAM_HOST_CORE_UTF8_TEXT_H

#include <cstddef>
#include <string>
#include <string_view>

namespace kivhost {

// The length of the well-formed UTF-8 sequence at text[i] (i < text.size()),
// or 0 when the byte there starts none. *codePoint receives its value.
std::size_t utf8Sequence(std::string_view text, std::size_t i, unsigned* codePoint);

// True when every byte of text is part of a well-formed UTF-8 sequence.
bool isUtf8(std::string_view text);

// bytes by the rule above: always well-formed UTF-8.
std::string utf8Text(std::string_view bytes);

}  // namespace kivhost

#endif  // KIVCAM_HOST_CORE_UTF8_TEXT_H
