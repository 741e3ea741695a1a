// Writes a text into one of the host's fixed-size text fields.
#ifndef KIVCAM_PLUGIN_TEXT_FIELD_H
#define KIVCAM_PLUGIN_TEXT_FIELD_H

#include <cstddef>
#include <cstring>

namespace kiv {

// Copies a literal with its NUL into a fixed text field, as strcpy does: bytes
// behind the terminator stay as they were. The size check is at compile time,
// so no call site can overrun a field whose size it cannot see.
template <std::size_t FieldSize, std::size_t TextSize>
void copyText(char (&field)[FieldSize], const char (&text)[TextSize]) {
  static_assert(TextSize <= FieldSize, "text does not fit its field");
  std::memcpy(field, text, TextSize);
}

}  // namespace kiv

#endif  // KIVCAM_PLUGIN_TEXT_FIELD_H
