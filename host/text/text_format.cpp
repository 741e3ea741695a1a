/*
 * Turns raw bytes and numbers into the text that messages and tables show, and measures or
 * compares such text. The UTF-8 work rests on one decoder, which answers 0 for a malformed start;
 * its callers then take a single byte and go on, so damaged text still moves every loop forward.
 * Escaping, display width, cutting and both column counts follow that same rule and so agree on
 * where characters begin. Edit distance and the nearest-name search work on plain bytes instead.
 * Nothing is kept between calls.
 */
#include "host/text/text_format.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <vector>

namespace kivhost {

void appendHex(std::string& text, unsigned char byte) {
  static const char kHex[] = "0123456789ABCDEF";
  text += kHex[byte >> 4];
  text += kHex[byte & 15];
}

void appendEscapedControlBytes(std::string* shown, std::string_view text) {
  for (const char c : text) {
    // Where char is signed, a byte from 0x80 up would be negative and pass the test below 0x20, so
    // UTF-8 text would be escaped; the unsigned copy prevents that.
    const unsigned char u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7F) {
      *shown += "\\x";
      appendHex(*shown, u);
    } else {
      *shown += c;
    }
  }
}

std::string escapeControlBytes(std::string_view text) {
  std::string shown;
  appendEscapedControlBytes(&shown, text);
  return shown;
}

namespace {

// The length of the valid UTF-8 character at the start of text, and its code
// point; 0 when text does not start with one.
std::size_t utf8Character(std::string_view text, std::uint32_t* codePoint) {
  // Reads text[0] unchecked, so text must not be empty; each caller tests for that first.
  // *codePoint is written only on success.
  const unsigned char lead = static_cast<unsigned char>(text[0]);
  std::size_t length = 0;
  std::uint32_t value = 0;
  if (lead < 0x80) {
    *codePoint = lead;
    return 1;
  } else if (lead >= 0xC2 && lead <= 0xDF) {
    // Leads 0xC0 and 0xC1 are left out because they could only spell code points below 0x80, which
    // is why the overlong test further down needs no case for two bytes.
    length = 2;
    value = lead & 0x1Fu;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    value = lead & 0x0Fu;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    value = lead & 0x07u;
  } else {
    return 0;
  }
  if (text.size() < length) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    const unsigned char next = static_cast<unsigned char>(text[i]);
    if ((next & 0xC0) != 0x80) return 0;
    // Each continuation byte adds six bits: E2 82 AC starts at 0x02, becomes 0x82, then 0x20AC.
    value = (value << 6) | (next & 0x3Fu);
  }
  // Overlong forms, surrogates and code points past U+10FFFF are not UTF-8.
  if ((length == 3 && value < 0x800) || (length == 4 && (value < 0x10000 || value > 0x10FFFF)) ||
      (value >= 0xD800 && value <= 0xDFFF)) {
    return 0;
  }
  *codePoint = value;
  return length;
}

// Characters that a terminal shows as nothing, or as a blank that is not one.
bool isInvisible(std::uint32_t c) {
  return c == 0x85 || c == 0xA0 || c == 0xAD || c == 0x034F || c == 0x061C || c == 0x115F ||
         c == 0x1160 || c == 0x180E || (c >= 0x2000 && c <= 0x200F) ||
         (c >= 0x2028 && c <= 0x202F) || (c >= 0x205F && c <= 0x206F) || c == 0x3000 ||
         c == 0x3164 || (c >= 0xFE00 && c <= 0xFE0F) || c == 0xFEFF || c == 0xFFA0 ||
         (c >= 0xFFF0 && c <= 0xFFFB) || (c >= 0x80 && c < 0xA0);
}

}  // namespace

std::string shownText(std::string_view text) {
  std::string shown;
  shown.reserve(text.size());
  while (!text.empty()) {
    std::uint32_t c = 0;
    const std::size_t length = utf8Character(text, &c);
    // Only the first byte of a bad sequence is consumed, and decoding starts afresh at the next:
    // E2 82 41 shows as \xE2\x82A, keeping the letter.
    if (length == 0 || c < 0x20 || c == 0x7F) {
      shown += "\\x";
      appendHex(shown, static_cast<unsigned char>(text[0]));
      text.remove_prefix(1);
      continue;
    }
    if (isInvisible(c)) {
      // The longest form, \U with eight digits, takes 11 bytes with its NUL.
      char escaped[16];
      std::snprintf(escaped, sizeof escaped, c > 0xFFFF ? "\\U%08X" : "\\u%04X",
                    static_cast<unsigned>(c));
      shown += escaped;
    } else {
      shown.append(text.data(), length);
    }
    text.remove_prefix(length);
  }
  return shown;
}

namespace {

int characterWidth(std::uint32_t c) {
  if ((c >= 0x0300 && c <= 0x036F) || (c >= 0x1AB0 && c <= 0x1AFF) ||
      (c >= 0x1DC0 && c <= 0x1DFF) || (c >= 0x200B && c <= 0x200F) ||
      (c >= 0x20D0 && c <= 0x20FF) || (c >= 0x2060 && c <= 0x2064) ||
      (c >= 0xFE00 && c <= 0xFE0F) || (c >= 0xFE20 && c <= 0xFE2F) || c == 0xFEFF) {
    return 0;
  }
  if ((c >= 0x1100 && c <= 0x115F) || (c >= 0x2E80 && c <= 0x303E) ||
      (c >= 0x3041 && c <= 0x33FF) || (c >= 0x3400 && c <= 0x4DBF) ||
      (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0xA000 && c <= 0xA4CF) ||
      (c >= 0xAC00 && c <= 0xD7A3) || (c >= 0xF900 && c <= 0xFAFF) ||
      (c >= 0xFE30 && c <= 0xFE4F) || (c >= 0xFF00 && c <= 0xFF60) ||
      (c >= 0xFFE0 && c <= 0xFFE6) || (c >= 0x1F300 && c <= 0x1F64F) ||
      (c >= 0x1F900 && c <= 0x1F9FF) || (c >= 0x20000 && c <= 0x2FFFD) ||
      (c >= 0x30000 && c <= 0x3FFFD)) {
    return 2;
  }
  // Control characters fall through to here as well, a tab included; displayColumn therefore deals
  // with tabs before it asks for a width.
  return 1;
}

}  // namespace

std::size_t displayWidth(std::string_view text) {
  std::size_t width = 0;
  while (!text.empty()) {
    std::uint32_t c = 0;
    const std::size_t length = utf8Character(text, &c);
    width += length == 0 ? 1 : static_cast<std::size_t>(characterWidth(c));
    text.remove_prefix(length == 0 ? 1 : length);
  }
  return width;
}

std::int64_t displayColumn(std::string_view line, std::int64_t column) {
  constexpr std::int64_t kTabStop = 8;
  // The number of bytes before the column; a column of 0 or less is taken as 1.
  const std::size_t end = column > 1 ? static_cast<std::size_t>(column - 1) : 0;
  std::int64_t width = 0;
  std::size_t at = 0;
  while (at < end && at < line.size()) {
    if (line[at] == '\t') {
      // Always moves at least one column: from width 3 to 8, and from 8 to 16.
      width += kTabStop - width % kTabStop;
      ++at;
      continue;
    }
    // A column may point inside a character. The piece is then cut short, is no longer valid
    // UTF-8, and counts one per byte: column 3 in a line starting E2 82 AC gives 3.
    const std::size_t length = std::min(characterLength(line.substr(at)), end - at);
    width += static_cast<std::int64_t>(displayWidth(line.substr(at, length)));
    at += length;
  }
  // end - at is above zero only when the line ran out first: for "ab" and column 5 this is 2 + 1 +
  // 2 = 5.
  return width + 1 + static_cast<std::int64_t>(end - at);
}

std::int64_t codePointColumn(std::string_view line, std::int64_t column) {
  const std::size_t end = column > 1 ? static_cast<std::size_t>(column - 1) : 0;
  std::int64_t points = 0;
  std::size_t at = 0;
  while (at < end && at < line.size()) {
    // Unlike in displayColumn, a character cut short by the column still counts as one point, so
    // column 3 in a line starting E2 82 AC gives 2.
    at += std::min(characterLength(line.substr(at)), end - at);
    ++points;
  }
  return points + 1 + static_cast<std::int64_t>(end - at);
}

std::size_t characterLength(std::string_view text) {
  if (text.empty()) return 0;
  std::uint32_t c = 0;
  const std::size_t length = utf8Character(text, &c);
  return length == 0 ? 1 : length;
}

std::size_t cutAtCharacter(std::string_view text, std::size_t limit) {
  if (text.size() <= limit) return text.size();
  std::size_t at = 0;
  while (at < limit) {
    std::uint32_t c = 0;
    const std::size_t length = utf8Character(text.substr(at), &c);
    const std::size_t step = length == 0 ? 1 : length;
    // A character that would cross the limit is left out whole: "a" followed by E2 82 AC, cut at
    // 3, gives 1.
    if (at + step > limit) break;
    at += step;
  }
  return at;
}

std::size_t editDistance(std::string_view a, std::string_view b, std::size_t limit) {
  const std::size_t longer = std::max(a.size(), b.size());
  const std::size_t shorter = std::min(a.size(), b.size());
  // Each missing byte costs at least one insertion, so the difference in length alone can settle
  // it without building the table.
  if (longer - shorter > limit) return limit + 1;
  // Three rows of the optimal-string-alignment table.
  std::vector<std::size_t> before(b.size() + 1), previous(b.size() + 1), current(b.size() + 1);
  for (std::size_t j = 0; j <= b.size(); ++j) previous[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    current[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::size_t substitution = previous[j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1);
      std::size_t best = std::min({previous[j] + 1, current[j - 1] + 1, substitution});
      // Two neighbouring bytes swapped cost one step from the row two back, so "ab" and "ba" are 1
      // apart, not 2.
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) {
        best = std::min(best, before[j - 2] + 1);
      }
      current[j] = best;
    }
    // Rotates the rows: the finished one becomes previous, and the oldest is reused as current,
    // whose cells are each written before they are read.
    std::swap(before, previous);
    std::swap(previous, current);
  }
  return previous[b.size()] <= limit ? previous[b.size()] : limit + 1;
}

std::size_t nearestName(std::string_view word, const std::vector<std::string_view>& names,
                        std::size_t limit) {
  std::size_t nearest = names.size();
  std::size_t nearestDistance = limit + 1;
  for (std::size_t i = 0; i < names.size() && nearestDistance > 0; ++i) {
    // Asks only for something strictly nearer than the best so far, so a tie keeps the earlier
    // name. The loop stops at distance 0, which also keeps this subtraction from wrapping.
    const std::size_t distance = editDistance(word, names[i], nearestDistance - 1);
    if (distance < nearestDistance) {
      nearestDistance = distance;
      nearest = i;
    }
  }
  return nearest;
}

std::vector<std::string> splitAt(std::string_view text, char separator) {
  std::vector<std::string> pieces;
  for (;;) {
    const std::size_t end = text.find(separator);
    pieces.emplace_back(text.substr(0, end));
    // Must come before the prefix is removed: npos + 1 wraps to 0, and the loop would never end. A
    // trailing separator yields a last empty piece.
    if (end == std::string_view::npos) return pieces;
    text.remove_prefix(end + 1);
  }
}

std::string asciiLower(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) {
    // Bytes outside A to Z stay as they are whatever the locale, so UTF-8 characters survive.
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return lower;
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
  std::snprintf(text, sizeof text, "%.17g", value);
  return text;
}

char* writeRoundedReal(char* text, double value) {
  if (!std::isfinite(value)) {
    // As printf spells them, whatever the sign of a NaN.
    const int length = std::snprintf(text, kRoundedRealRoom, "%.6g", value);
    // A negative answer from snprintf would put the end before the start.
    return text + std::max(length, 0);
  }
  // std::to_chars with a precision writes what printf's %.6g writes, digit for
  // digit and in the same exponent form, correctly rounded.
  return std::to_chars(text, text + kRoundedRealRoom, value, std::chars_format::general, 6).ptr;
}

std::string roundedRealText(double value) {
  char text[kRoundedRealRoom];
  // Built from the two pointers, since the digits carry no NUL.
  return std::string(text, writeRoundedReal(text, value));
}

}  // namespace kivhost
