/*
 * Keeps a text together with two tables of line starts and turns byte offsets into places, and
 * back, by looking them up there. Whatever changes the text rebuilds both tables through index(),
 * so the lookups can rely on them matching the bytes. The protocol's side finds its line in
 * lineStarts_ and then walks the characters, since units and bytes can differ; the findings' side
 * uses feedLineStarts_ and plain arithmetic, its columns being bytes.
 */
#include "host/lsp/text_document.h"

#include <algorithm>
#include <utility>

#include "host/text/utf8_text.h"

namespace kivhost {
namespace {

// What one character starting at text[i] takes: *bytes of text, and the
// units it counts as. A byte that starts no UTF-8 character counts as one
// (a client shows it as one replacement character).
std::int64_t unitsAt(std::string_view text, std::size_t i, PositionEncoding encoding,
                     std::size_t* bytes) {
  unsigned codePoint = 0;
  const std::size_t n = utf8SequenceLength(text, i, &codePoint);
  *bytes = n == 0 ? 1 : n;
  if (encoding == PositionEncoding::kUtf8) return static_cast<std::int64_t>(*bytes);
  // UTF-16 needs two code units from 0x10000 on: U+1F600 is 4 bytes and 2 units, U+00E9 is 2 bytes
  // and 1 unit.
  return n != 0 && codePoint >= 0x10000 ? 2 : 1;
}

}  // namespace

TextDocument::TextDocument(std::string text) : text_(std::move(text)) {
  index();
}

void TextDocument::replace(std::size_t begin, std::size_t end, std::string_view replacement) {
  text_.replace(begin, end - begin, replacement);
  index();
}

void TextDocument::assign(std::string text) {
  text_ = std::move(text);
  index();
}

void TextDocument::index() {
  // Both tables begin with 0, so an empty text still has one line and the upper_bound lookups can
  // step back one entry.
  lineStarts_.assign(1, 0);
  feedLineStarts_.assign(1, 0);
  // The '\r' of a "\r\n" is passed over and its '\n' ends the line: "a\r\nb\rc" gives lineStarts_
  // 0, 3, 5 and feedLineStarts_ 0, 3.
  for (std::size_t i = 0; i < text_.size(); ++i) {
    const char c = text_[i];
    if (c == '\n') {
      lineStarts_.push_back(i + 1);
      feedLineStarts_.push_back(i + 1);
    } else if (c == '\r' && (i + 1 == text_.size() || text_[i + 1] != '\n')) {
      lineStarts_.push_back(i + 1);
    }
  }
}

// The end of a protocol line's characters, before its line break.
std::size_t TextDocument::contentEnd(std::size_t line) const {
  std::size_t end = line + 1 < lineStarts_.size() ? lineStarts_[line + 1] : text_.size();
  // Only a line with a successor has a break to take off; the last one runs to the end of the
  // text.
  if (end > lineStarts_[line] && line + 1 < lineStarts_.size()) {
    --end;  // the '\n' or lone '\r'
    if (text_[end] == '\n' && end > lineStarts_[line] && text_[end - 1] == '\r') --end;
  }
  return end;
}

bool TextDocument::offsetOf(TextPosition position, PositionEncoding encoding,
                            std::size_t* offset) const {
  if (position.line < 0 || position.character < 0 ||
      static_cast<std::uint64_t>(position.line) >= lineStarts_.size()) {
    return false;
  }
  const auto line = static_cast<std::size_t>(position.line);
  const std::size_t end = contentEnd(line);
  std::size_t at = lineStarts_[line];
  std::int64_t units = 0;
  // A character inside a surrogate pair lands after the whole character: with U+1F600 first on the
  // line, character 1 gives byte 4.
  while (at < end && units < position.character) {
    std::size_t bytes = 0;
    units += unitsAt(text_, at, encoding, &bytes);
    at = std::min(end, at + bytes);
  }
  *offset = at;
  return true;
}

TextPosition TextDocument::positionOf(std::size_t offset, PositionEncoding encoding) const {
  offset = std::min(offset, text_.size());
  // The first start beyond offset belongs to the next line, so an offset equal to a start counts
  // as that line's character 0.
  const auto next = std::upper_bound(lineStarts_.begin(), lineStarts_.end(), offset);
  const auto line = static_cast<std::size_t>(next - lineStarts_.begin() - 1);
  TextPosition position;
  position.line = static_cast<std::int64_t>(line);
  // An offset within the line break stands at the line's end: in "ab\r\n", offset 3 gives
  // character 2.
  const std::size_t end = std::min(offset, contentEnd(line));
  for (std::size_t at = lineStarts_[line]; at < end;) {
    std::size_t bytes = 0;
    position.character += unitsAt(text_, at, encoding, &bytes);
    at += bytes;
  }
  return position;
}

std::size_t TextDocument::offsetOfFinding(std::int64_t line, std::int64_t column) const {
  if (line < 1) return 0;
  if (static_cast<std::uint64_t>(line) > feedLineStarts_.size()) return text_.size();
  const std::size_t start = feedLineStarts_[static_cast<std::size_t>(line - 1)];
  const std::size_t room = text_.size() - start;
  const auto bytes = static_cast<std::uint64_t>(std::max<std::int64_t>(column, 1) - 1);
  return start + static_cast<std::size_t>(std::min<std::uint64_t>(bytes, room));
}

void TextDocument::findingPlaceOf(std::size_t offset, std::int64_t* line,
                                  std::int64_t* column) const {
  offset = std::min(offset, text_.size());
  const auto next = std::upper_bound(feedLineStarts_.begin(), feedLineStarts_.end(), offset);
  const auto index = static_cast<std::size_t>(next - feedLineStarts_.begin() - 1);
  *line = static_cast<std::int64_t>(index) + 1;
  *column = static_cast<std::int64_t>(offset - feedLineStarts_[index]) + 1;
}

std::size_t TextDocument::findingLineStart(std::int64_t line) const {
  if (line < 1 || static_cast<std::uint64_t>(line) > feedLineStarts_.size()) return text_.size();
  return feedLineStarts_[static_cast<std::size_t>(line - 1)];
}

std::string_view TextDocument::findingLine(std::int64_t line) const {
  const std::size_t start = findingLineStart(line);
  if (start >= text_.size()) return {};
  const std::size_t feed = text_.find('\n', start);
  // The view points into text_, so it holds only until the next replace or assign; a '\r' before
  // the feed stays in it.
  return std::string_view(text_).substr(start,
                                        (feed == std::string::npos ? text_.size() : feed) - start);
}

}  // namespace kivhost
