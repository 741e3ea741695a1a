/*
 * Turns findings and their source text into what a user reads: the finding's line, an excerpt with
 * a caret under the place, its notes, and a closing line for what was left out. Source lines come
 * from a forward-moving cursor. Columns and excerpts can be stored in a finding while its line is
 * at hand, or computed later from the whole source; the writer prefers a stored excerpt. Byte
 * columns are the input throughout, and display and code-point columns are derived from them.
 */
#include "host/report/diagnostic_output.h"

#include <algorithm>
#include <cstring>

#include "host/text/text_format.h"
#include "host/text/utf8_text.h"

namespace kivhost {
namespace {

// Bytes of a long line shown on each side of the place.
constexpr std::size_t kContext = 80;
// This comes to 200: a line of up to 200 bytes is shown whole.
constexpr std::size_t kLongLine = 2 * kContext + 40;
constexpr std::size_t kTabStop = 8;

}  // namespace

SourceLines::SourceLines(std::string_view text) : text_(withoutByteOrderMark(text)) {}

// Finds a line by walking newlines from the last one asked for, so rising numbers cost one pass
// over the text, while a lower number starts again from the top. Numbers below 1 or past the end
// give an empty view, and a text ending in a newline has one more, empty, line after it.
std::string_view SourceLines::line(std::int64_t number) {
  if (number < 1) return {};
  if (number < cursorLine_) {
    cursorLine_ = 1;
    cursorOffset_ = 0;
  }
  while (cursorLine_ < number) {
    // The cursor stays at the last line reached, so a request past the end does not spoil later
    // ones.
    if (cursorOffset_ >= text_.size()) return {};
    const void* end = std::memchr(text_.data() + cursorOffset_, '\n', text_.size() - cursorOffset_);
    if (end == nullptr) return {};
    cursorOffset_ = static_cast<std::size_t>(static_cast<const char*>(end) - text_.data()) + 1;
    ++cursorLine_;
  }
  if (cursorOffset_ > text_.size()) return {};
  std::string_view line = text_.substr(cursorOffset_);
  line = line.substr(0, line.find('\n'));
  // A line ending in CR LF loses its CR too, so that it is neither shown nor counted.
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return line;
}

namespace {

// The code-point columns of a place of length bytes at column on line.
void countPoints(std::string_view line, std::int64_t column, std::size_t length,
                 std::int64_t* start, std::int64_t* end) {
  *start = codePointColumn(line, column);
  *end = codePointColumn(line, column + static_cast<std::int64_t>(length));
}

void countFixPoints(std::string_view line, FixIt* fix) {
  countPoints(line, fix->column, fix->length, &fix->pointColumn, &fix->pointEndColumn);
}

}  // namespace

// Fills in columns and excerpts from the one line at hand. Fix-its and notes on other lines are
// left as they are, since their text is not here to count in.
void showAtLine(std::string_view line, Diagnostic* d) {
  d->shownColumn = displayColumn(line, d->column);
  countPoints(line, d->column, d->length, &d->pointColumn, &d->pointEndColumn);
  for (FixIt& fix : d->fixIts) {
    if (fix.line == d->line) countFixPoints(line, &fix);
  }
  d->excerpt = sourceExcerpt(line, d->line, d->column, d->length, d->fixIts);
  for (Note& note : d->notes) {
    if (note.line != d->line) continue;
    note.shownColumn = displayColumn(line, note.column);
    countPoints(line, note.column, note.length, &note.pointColumn, &note.pointEndColumn);
    note.excerpt = sourceExcerpt(line, note.line, note.column, note.length);
  }
}

void setDisplayColumns(std::string_view source, std::vector<Diagnostic>* diagnostics) {
  // Findings come in file order, and notes and fix-its mostly too: a cursor
  // each.
  SourceLines lines(source);
  // With a cursor of its own, a note pointing far back does not make the findings' cursor start
  // over.
  SourceLines noteLines(source);
  SourceLines fixLines(source);
  for (Diagnostic& d : *diagnostics) {
    if (d.line > 0) {
      const std::string_view line = lines.line(d.line);
      d.shownColumn = displayColumn(line, d.column);
      countPoints(line, d.column, d.length, &d.pointColumn, &d.pointEndColumn);
    }
    for (Note& note : d.notes) {
      if (note.line <= 0) continue;
      const std::string_view line = noteLines.line(note.line);
      note.shownColumn = displayColumn(line, note.column);
      countPoints(line, note.column, note.length, &note.pointColumn, &note.pointEndColumn);
    }
    for (FixIt& fix : d.fixIts) {
      // A fix-it on the finding's own line uses the cursor already standing there.
      if (fix.line > 0)
        countFixPoints(fix.line == d.line ? lines.line(d.line) : fixLines.line(fix.line), &fix);
    }
  }
}

std::string sourceExcerpt(std::string_view line, std::int64_t lineNumber, std::int64_t column,
                          std::size_t length, const std::vector<FixIt>& fixIts) {
  // A zero-based byte offset, held to the line's end: a column past it puts the caret just after
  // the last byte.
  const std::size_t place =
      std::min(static_cast<std::size_t>(column > 0 ? column - 1 : 0), line.size());
  // The mark stays within the line but is at least one byte: on a 10-byte line, column 9 with
  // length 5 gives place 8 and length 2.
  length =
      std::max<std::size_t>(1, std::min(length, line.size() > place ? line.size() - place : 1));
  // A long line is shown around the place, cut at character boundaries.
  std::size_t from = 0, to = line.size();
  if (line.size() > kLongLine) {
    // In a 1000-byte ASCII line with place 300 and length 1, from is 220 and up to 161 bytes
    // follow, so the excerpt ends at 381.
    from = place > kContext ? place - kContext : 0;
    while (from > 0 && (static_cast<unsigned char>(line[from]) & 0xC0) == 0x80) --from;
    to = from +
         cutAtCharacter(line.substr(from), place - from + std::min(length, kContext) + kContext);
  }
  std::string shown = from > 0 ? "..." : "";
  // columns[i]: the display column where byte from + i starts, a character
  // counted by the columns a terminal gives it (one, or two when wide), as
  // shown (an escaped byte by its escape).
  std::size_t width = shown.size();
  // One entry for each byte shown and one for the end, so a place just past the last byte has a
  // column too.
  std::vector<std::size_t> columns;
  columns.reserve(to - from + 1);
  for (std::size_t i = from; i < to;) {
    // Held to what is left of the cut, so i cannot run past to.
    const std::size_t size = std::min(characterLength(line.substr(i)), to - i);
    for (std::size_t k = 0; k < size; ++k) columns.push_back(width);
    if (line[i] == '\t') {
      // From width 3 a tab takes 5 blanks, and from width 8 a full 8.
      const std::size_t blanks = kTabStop - width % kTabStop;
      shown.append(blanks, ' ');
      width += blanks;
    } else {
      const std::string piece = shownText(line.substr(i, size));
      shown += piece;
      width += displayWidth(piece);
    }
    i += size;
  }
  columns.push_back(width);
  // Bytes before the cut map to column 0, and those past its end to the closing entry.
  const auto displayAt = [&](std::size_t byte) {
    if (byte < from) return std::size_t{0};
    const std::size_t i = std::min(byte - from, columns.size() - 1);
    return columns[i];
  };
  // A multi-byte character counts once: tildes reach the start of the last one.
  const std::size_t caret = displayAt(place);
  // At least one past the caret, which keeps the unsigned count of tildes below from wrapping.
  // With the caret at 4 and three plain bytes marked, stop is 7 and the mark is "^~~".
  const std::size_t stop = std::max(caret + 1, displayAt(std::min(place + length, to)));
  if (to < line.size()) shown += "...";

  const std::string number = std::to_string(lineNumber);
  // Five wide, or wider for a longer line number, so the bars of all the rows line up.
  const std::string gutter(std::max<std::size_t>(5, number.size()), ' ');
  std::string out = std::string(gutter.size() - number.size(), ' ') + number + " | " + shown;
  while (!out.empty() && out.back() == ' ') out.pop_back();
  out += "\n" + gutter + " | " + std::string(caret, ' ') + "^" +
         std::string(stop - caret - 1, '~') + "\n";
  // The fix-its of this line, each replacement at its place, left to right.
  std::string fixLine;
  // Counted in display columns, not bytes, because a replacement may hold wide or multi-byte
  // characters.
  std::size_t fixWidth = 0;
  for (const FixIt& fix : fixIts) {
    if (fix.line != lineNumber) continue;
    const std::size_t at = static_cast<std::size_t>(fix.column > 0 ? fix.column - 1 : 0);
    const std::size_t where = displayAt(std::min(at, line.size()));
    // When an earlier replacement already reaches past this place, no blanks are added and the
    // next one follows it directly.
    if (fixWidth < where) {
      fixLine.append(where - fixWidth, ' ');
      fixWidth = where;
    }
    std::string replacement = shownText(fix.replacement);
    // A blank the fix ends with shows as nothing: the text after it on the
    // line, up to the next blank, shows where it goes (when no other fix-it
    // of the line comes after).
    const bool lastOfLine = std::none_of(fixIts.begin(), fixIts.end(), [&](const FixIt& other) {
      return other.line == lineNumber && other.column > fix.column;
    });
    if (lastOfLine && !replacement.empty() &&
        (replacement.back() == ' ' || replacement.back() == '\t')) {
      // For a blank inserted at column 3 of "G1X5", at and after are both 2, so "X5" is added and
      // the row shows where the gap opens.
      std::size_t after = std::min(at + fix.length, line.size());
      std::size_t end = after;
      while (end < line.size() && line[end] != ' ' && line[end] != '\t' && line[end] != '\r') ++end;
      replacement += shownText(std::string(line.substr(after, end - after)));
    }
    fixLine += replacement;
    fixWidth += displayWidth(replacement);
  }
  if (!fixLine.empty()) out += gutter + " | " + fixLine + "\n";
  return out;
}

// Once the error limit is reached, everything later counts as left, whatever its severity. The
// findings shown are therefore the first count of the list, which the writer relies on.
ShownFindings shownFindings(const std::vector<Diagnostic>& diagnostics, int maxErrors,
                            const FindingsNotKept& notKept) {
  ShownFindings shown;
  for (const Diagnostic& d : diagnostics) {
    if (maxErrors > 0 && shown.errorsShown >= static_cast<std::size_t>(maxErrors)) {
      (d.severity == Severity::kError ? shown.errorsLeft : shown.warningsLeft) += 1;
      continue;
    }
    ++shown.count;
    if (d.severity == Severity::kError) ++shown.errorsShown;
  }
  // Findings dropped before this list was made join those cut here, so the totals cover both.
  shown.errorsLeft += static_cast<std::size_t>(notKept.errors);
  shown.warningsLeft += static_cast<std::size_t>(notKept.warnings);
  return shown;
}

// Drops the warnings and clears their count as well, so that the closing line does not mention
// them.
void keepErrorsOnly(std::vector<Diagnostic>* findings, FindingsNotKept* notKept) {
  findings->erase(
      std::remove_if(findings->begin(), findings->end(),
                     [](const Diagnostic& d) { return d.severity != Severity::kError; }),
      findings->end());
  notKept->warnings = 0;
}

std::string notShownText(const std::string& file, const ShownFindings& shown, int maxErrors) {
  const std::string name = lineSafeText(file);
  std::string left;
  if (shown.errorsLeft > 0) left = plural(shown.errorsLeft, "more error", "more errors");
  if (shown.warningsLeft > 0) {
    left +=
        (left.empty() ? "" : " and ") + plural(shown.warningsLeft, "more warning", "more warnings");
  }
  // Fewer errors were shown than the limit allows, or there is no limit, so the text names the cap
  // on kept findings instead of --max-errors.
  if (maxErrors <= 0 || shown.errorsShown < static_cast<std::size_t>(maxErrors)) {
    return name + ": stopped after " + plural(shown.count, "finding", "findings") + " (at most " +
           std::to_string(kMaxKeptFindings) + " are kept): " + left + " not shown";
  }
  return name + ": stopped after " +
         plural(static_cast<std::size_t>(maxErrors), "error", "errors") + " (--max-errors " +
         std::to_string(maxErrors) + "; 0 shows all): " + left + " not shown";
}

void writeDiagnostics(std::ostream& out, const std::vector<Diagnostic>& diagnostics,
                      std::string_view source, int maxErrors, const FindingsNotKept& notKept) {
  SourceLines lines(source);
  const ShownFindings shown = shownFindings(diagnostics, maxErrors, notKept);
  for (std::size_t i = 0; i < shown.count; ++i) {
    const Diagnostic& d = diagnostics[i];
    out << formatDiagnostic(d) << '\n';
    if (!d.excerpt.empty()) {
      out << d.excerpt;
    } else if (d.line > 0) {
      out << sourceExcerpt(lines.line(d.line), d.line, d.column, d.length, d.fixIts);
    }
    // A fix-it on another line (the count of a num_) stands under the
    // first note on that line.
    std::vector<std::int64_t> fixedLines = {d.line};
    for (const Note& note : d.notes) {
      out << formatNote(d.file, note) << '\n';
      // The finding's own line is in the list from the start, so its fix-its are not repeated
      // under a note there, nor under a second note on the same line.
      const bool fixHere =
          std::find(fixedLines.begin(), fixedLines.end(), note.line) == fixedLines.end();
      if (fixHere) fixedLines.push_back(note.line);
      if (!note.excerpt.empty()) {
        out << note.excerpt;
        continue;
      }
      out << sourceExcerpt(lines.line(note.line), note.line, note.column, note.length,
                           fixHere ? d.fixIts : std::vector<FixIt>());
    }
  }
  // The file name is taken from the first finding, so there must be one.
  if (shown.errorsLeft + shown.warningsLeft > 0 && !diagnostics.empty()) {
    out << notShownText(diagnostics.front().file, shown, maxErrors) << '\n';
  }
}

}  // namespace kivhost
