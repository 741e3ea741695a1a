// How the host shows bytes and numbers in its messages and tables: one rule
// each, shared by every subcommand.
#ifndef KIVCAM_HOST_TEXT_TEXT_FORMAT_H
#define KIVCAM_HOST_TEXT_TEXT_FORMAT_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kivhost {

// Appends byte as two upper-case hex digits.
void appendHex(std::string& text, unsigned char byte);

// text with each control byte (below 0x20, and 0x7F) shown as \xNN.
std::string escapeControlBytes(std::string_view text);
// Appends escapeControlBytes(text) to *shown.
void appendEscapedControlBytes(std::string* shown, std::string_view text);

// text as a message or a source line shows it: each control byte (below 0x20,
// and 0x7F) and each byte that is not part of valid UTF-8 as \xNN, and each
// character that prints as nothing or as a plain blank (a no-break space, a
// zero-width space, a soft hyphen, a byte-order mark...) as \uXXXX, so that no
// byte a reader cannot see goes unseen.
std::string shownText(std::string_view text);

// The length of the longest start of text, of at most limit bytes, that does
// not end inside a UTF-8 character (bytes that are not UTF-8 count one each).
std::size_t cutAtCharacter(std::string_view text, std::size_t limit);

// The bytes of the first character of text (1 for a byte that is not UTF-8,
// 0 for an empty text).
std::size_t characterLength(std::string_view text);

// The columns a terminal gives text: a character 1, an East Asian wide or
// fullwidth one 2, a combining mark or a zero-width character 0, and a byte
// that is not UTF-8 1.
std::size_t displayWidth(std::string_view text);

// The display column (from 1) where byte column `column` (from 1) of line
// starts, as GCC counts columns: each character before it by its displayWidth,
// a tab up to the next multiple of 8. A column past the line's end counts its
// bytes past it one each.
std::int64_t displayColumn(std::string_view line, std::int64_t column);
// The same column (1-based, in bytes) counted in code points: each character
// of line before it one (a byte that is not UTF-8 one), and each byte past
// the line's end one.
std::int64_t codePointColumn(std::string_view line, std::int64_t column);

// The edit distance of a and b (insertions, deletions, substitutions and
// swaps of two neighbouring bytes, one each), or limit + 1 when it is more than
// limit. Costs O(size of a * size of b) at most.
std::size_t editDistance(std::string_view a, std::string_view b, std::size_t limit);

// The index of the name nearest to word by editDistance, at most limit away
// (the first of the nearest when several are as near), or names.size() when
// none is that near.
std::size_t nearestName(std::string_view word, const std::vector<std::string_view>& names,
                        std::size_t limit);

// The pieces of text between separators, empty ones too: "a\\b" at '\\' is
// {"a", "b"}, "" is {""}.
std::vector<std::string> splitAt(std::string_view text, char separator);

// text with ASCII letters in lower case.
std::string asciiLower(std::string_view text);

// text without a leading UTF-8 byte-order mark.
std::string_view withoutByteOrderMark(std::string_view text);

// "1 entry", "3 entries": n and the word for that many.
std::string plural(std::size_t n, const char* one, const char* many);

// A real that reads back to the same double (%.17g; "nan", "inf", "-inf").
std::string exactRealText(double value);

// A real rounded to six significant digits (%.6g), as tables show it.
std::string roundedRealText(double value);

// The room writeRoundedReal needs: "-2.22507e-308" and the like take 13 bytes.
constexpr std::size_t kRoundedRealRoom = 32;
// Writes roundedRealText(value) at text, which has kRoundedRealRoom bytes, and
// answers the end of what it wrote (no NUL). Finite values are written with
// std::to_chars, which a table of millions of rows needs for its speed.
char* writeRoundedReal(char* text, double value);

}  // namespace kivhost

#endif  // KIVCAM_HOST_TEXT_TEXT_FORMAT_H
