// The numbers of a configuration's values: a decimal int32 and a decimal real,
// read whatever the locale, and where a real out of a double's range lies.
#ifndef KIVCAM_HOST_TEXT_NUMBERS_H
#define KIVCAM_HOST_TEXT_NUMBERS_H

#include <cstdint>
#include <string_view>

namespace kivhost {

// The value of a decimal int32 token; false when it is not one.
bool parseInteger(std::string_view text, std::int32_t* value);
// The value of a decimal real token; false when it is not one.
bool parseReal(std::string_view text, double* value);

// How a token that parseReal declines stands to the range of a double: a
// decimal real too large for one (1e400), one too small to be told from 0
// (1e-400), or neither (not a decimal real, or in range).
enum class RealRange { kOther, kOverflow, kUnderflow };
RealRange realRange(std::string_view text);

}  // namespace kivhost

#endif  // KIVCAM_HOST_TEXT_NUMBERS_H
