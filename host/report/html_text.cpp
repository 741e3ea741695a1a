#include "host/report/html_text.h"

#include "host/report/output_file.h"
#include "host/text/utf8_text.h"

namespace kivhost {
namespace {

// Characters that HTML text must not hold: controls (C0, DEL, C1) and the
// noncharacters.
bool forbiddenInHtml(unsigned codePoint) {
  return codePoint < 0x20 || (codePoint >= 0x7F && codePoint <= 0x9F) ||
         (codePoint >= 0xFDD0 && codePoint <= 0xFDEF) || (codePoint & 0xFFFEu) == 0xFFFEu;
}

}  // namespace

// Characters a text shows as: one for each code point, four for an escaped
// byte. Labels are set in a monospaced font, so this gives their width.
std::size_t shownLength(std::string_view bytes) {
  std::size_t length = 0;
  for (std::size_t i = 0; i < bytes.size();) {
    unsigned codePoint = 0;
    const std::size_t n = utf8SequenceLength(bytes, i, &codePoint);
    if (n == 0 || forbiddenInHtml(codePoint)) {
      length += 4 * (n == 0 ? 1 : n);
      i += n == 0 ? 1 : n;
    } else {
      length += 1;
      i += n;
    }
  }
  return length;
}

std::string htmlText(std::string_view bytes, bool keepLineEnds) {
  const auto keep = [keepLineEnds](unsigned c) {
    return (keepLineEnds && (c == '\n' || c == '\t')) || !forbiddenInHtml(c);
  };
  const auto append = [](std::string* out, unsigned c, std::string_view character) {
    if (!appendMarkupReference(out, c, "&#39;")) out->append(character.data(), character.size());
  };
  return transformUtf8(bytes, keep, append);
}

bool writePageFile(const std::string& path, const std::string& text, std::string* problem) {
  return writeOutputFile(path, text, "the page", problem);
}
}  // namespace kivhost
