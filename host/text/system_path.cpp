/*
 * Converts between UTF-8 texts and filesystem paths, leaving the encoding to the standard library.
 */
#include "host/text/system_path.h"

namespace kivhost {

std::filesystem::path pathOf(const std::string& utf8) {
  return std::filesystem::u8path(utf8);
}

std::string utf8Of(const std::filesystem::path& path) {
  return path.u8string();
}

}  // namespace kivhost
