// An open document's text as the language server holds it, and the two ways
// of naming a place in it: the protocol's (a line and a character, counted in
// the agreed unit: bytes of UTF-8 or code units of UTF-16) and the findings'
// (a line counted by line feeds and a byte column, from 1).
#ifndef KIVCAM_HOST_LSP_TEXT_DOCUMENT_H
#define KIVCAM_HOST_LSP_TEXT_DOCUMENT_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kivhost {

// The unit a position's character counts in, as agreed at initialize.
enum class PositionEncoding { kUtf8, kUtf16 };

// A place as the protocol names it: line and character from 0.
struct TextPosition {
  std::int64_t line = 0;
  std::int64_t character = 0;
};

class TextDocument {
 public:
  explicit TextDocument(std::string text = {});

  const std::string& text() const { return text_; }
  std::size_t size() const { return text_.size(); }

  // Replaces bytes [begin, end) with replacement (begin <= end <= size()).
  void replace(std::size_t begin, std::size_t end, std::string_view replacement);
  void assign(std::string text);

  // Lines as the protocol counts them: a line ends at "\n", "\r\n" or a lone
  // "\r".
  std::size_t lineCount() const { return lineStarts_.size(); }
  // The byte offset of a position; a character past its line's end stands at
  // that end (as the protocol asks). False for a line past the last one.
  bool offsetOf(TextPosition position, PositionEncoding encoding, std::size_t* offset) const;
  // The position of a byte offset (clamped to the text).
  TextPosition positionOf(std::size_t offset, PositionEncoding encoding) const;

  // The byte offset of a finding's place: line counted by line feeds alone
  // and a byte column, both from 1 (as the parser counts), clamped to the text.
  std::size_t offsetOfFinding(std::int64_t line, std::int64_t column) const;
  // The finding's line and byte column (from 1) of an offset.
  void findingPlaceOf(std::size_t offset, std::int64_t* line, std::int64_t* column) const;
  // The bytes of the finding's line (from 1) without its line feed; "" past the end.
  std::string_view findingLine(std::int64_t line) const;
  // Its first byte's offset.
  std::size_t findingLineStart(std::int64_t line) const;

 private:
  void index();
  std::size_t contentEnd(std::size_t line) const;

  std::string text_;
  std::vector<std::size_t> lineStarts_;      // the protocol's lines
  std::vector<std::size_t> feedLineStarts_;  // the parser's lines
};

}  // namespace kivhost

#endif  // KIVCAM_HOST_LSP_TEXT_DOCUMENT_H
