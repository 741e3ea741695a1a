#include "host/text/numbers.h"

#include <charconv>
#include <system_error>

namespace kivhost {

bool parseInteger(std::string_view text, std::int32_t* value) {
  if (!text.empty() && text[0] == '+') {
    text.remove_prefix(1);
    if (!text.empty() && text[0] == '-') return false;
  }
  std::int32_t parsed = 0;
  const auto result = std::from_chars(text.data(), text.data() + text.size(), parsed, 10);
  if (result.ec != std::errc() || result.ptr != text.data() + text.size()) return false;
  *value = parsed;
  return true;
}

bool parseReal(std::string_view text, double* value) {
  if (!text.empty() && text[0] == '+') {
    text.remove_prefix(1);
    if (!text.empty() && (text[0] == '-' || text[0] == '+')) return false;
  }
  if (text.empty()) return false;
  double parsed = 0.0;
  const auto result =
      std::from_chars(text.data(), text.data() + text.size(), parsed, std::chars_format::general);
  if (result.ec != std::errc() || result.ptr != text.data() + text.size()) return false;
  *value = parsed;
  return true;
}

RealRange realRange(std::string_view text) {
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) text.remove_prefix(1);
  if (text.empty() || text[0] == '+' || text[0] == '-') return RealRange::kOther;
  double ignored = 0.0;
  const auto result =
      std::from_chars(text.data(), text.data() + text.size(), ignored, std::chars_format::general);
  if (result.ec != std::errc::result_out_of_range || result.ptr != text.data() + text.size()) {
    return RealRange::kOther;
  }
  // The decimal exponent of the first significant digit says which end of the
  // range the value left: digits, an optional point and digits, then e and the
  // exponent (from_chars has read the whole token, so the form is sound).
  std::int64_t magnitude = 0;  // the first significant digit's place, 10^magnitude
  bool seenPoint = false, seenDigit = false;
  std::int64_t leadingZerosAfterPoint = 0, digitsBeforePoint = 0;
  std::size_t i = 0;
  for (; i < text.size() && text[i] != 'e' && text[i] != 'E'; ++i) {
    if (text[i] == '.') {
      seenPoint = true;
    } else if (!seenDigit && text[i] == '0') {
      if (seenPoint) ++leadingZerosAfterPoint;
    } else {
      if (!seenDigit && seenPoint) magnitude = -(leadingZerosAfterPoint + 1);
      seenDigit = true;
      if (!seenPoint) ++digitsBeforePoint;
    }
  }
  if (!seenDigit) return RealRange::kUnderflow;  // zeros with a huge exponent are still 0
  if (digitsBeforePoint > 0) magnitude = digitsBeforePoint - 1;
  std::int64_t exponent = 0;
  if (i < text.size()) {
    std::string_view digits = text.substr(i + 1);
    const bool negative = !digits.empty() && digits[0] == '-';
    if (!digits.empty() && (digits[0] == '-' || digits[0] == '+')) digits.remove_prefix(1);
    for (const char d : digits) {
      if (exponent < 100000000) exponent = exponent * 10 + (d - '0');
    }
    if (negative) exponent = -exponent;
  }
  return magnitude + exponent > 0 ? RealRange::kOverflow : RealRange::kUnderflow;
}

}  // namespace kivhost
