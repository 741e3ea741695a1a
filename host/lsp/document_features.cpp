/*
 * Turns findings and the camera's reading of a configuration into the JSON and text a language
 * server answers with. Findings come in with lines and columns; placeOf and TextDocument turn
 * these into byte offsets, and rangeJson turns offsets into protocol positions in the client's
 * encoding. Hovers read the document again, up to the cursor's line for the count in force and in
 * full for a record's entry. Formatting builds its edits, applies them to a copy and gives them up
 * if that copy reads differently. Nothing is kept between calls: each works from the document and
 * findings it is given.
 */
#include "host/lsp/document_features.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>

#include "host/check/config_check.h"
#include "host/check/record_layout.h"
#include "host/config/config_syntax.h"
#include "host/config/entry_reader.h"
#include "host/text/text_format.h"
#include "kivcam/interface.h"

namespace kivhost {
namespace {

// The protocol's DiagnosticSeverity.
int severityNumber(Severity severity) {
  switch (severity) {
    case Severity::kError:
      return 1;
    case Severity::kWarning:
      return 2;
    case Severity::kNote:
      return 3;
  }
  // Reached only by a value outside the enumerators, which is then shown as an error.
  return 1;
}

// Bytes [begin, end) of a finding's or note's place.
struct ByteRange {
  std::size_t begin = 0;
  std::size_t end = 0;
};

// A place past its line's last byte (a value missing at the line's end) is
// the line's end, an empty range: it never reaches into the next line.
ByteRange placeOf(const TextDocument& doc, std::int64_t line, std::int64_t column,
                  std::size_t length) {
  // A length of 0 still marks one byte, and the end is held to the line. With the line's end at
  // byte 20, a finding at 18 of length 5 gives [18, 20), one at 20 gives the empty [20, 20). The
  // outer max keeps end from falling below begin.
  const std::size_t begin = doc.offsetOfFinding(line, column);
  const std::size_t lineEnd = doc.findingLineStart(line) + doc.findingLine(line).size();
  return {begin, std::max(begin, std::min(lineEnd, begin + std::max<std::size_t>(length, 1)))};
}

nlohmann::json diagnosticJson(const TextDocument& doc, const std::string& uri, const Diagnostic& d,
                              const ProtocolStyle& style) {
  const Rule& rule = ruleOf(d.rule);
  const ByteRange at = placeOf(doc, d.line, d.column, d.length);
  nlohmann::json json = {{"range", rangeJson(doc, at.begin, at.end, style)},
                         {"severity", severityNumber(d.severity)},
                         {"code", rule.code},
                         {"source", "kivcam-host"},
                         {"message", d.message}};
  const std::string link = ruleLink(style, d.rule);
  // The key is left out altogether without a rules page, rather than sent with an empty address.
  if (!link.empty()) json["codeDescription"] = {{"href", link}};
  if (!d.notes.empty()) {
    nlohmann::json related = nlohmann::json::array();
    for (const Note& note : d.notes) {
      const ByteRange place = placeOf(doc, note.line, note.column, note.length);
      // Notes carry no document of their own here, so each is placed in the same document as its
      // finding.
      related.push_back(
          {{"location", {{"uri", uri}, {"range", rangeJson(doc, place.begin, place.end, style)}}},
           {"message", note.message}});
    }
    json["relatedInformation"] = std::move(related);
  }
  return json;
}

// "Replace 'posi ' with 'posi:'" and the like: what a finding's fix-its do.
std::string fixTitle(const TextDocument& doc, const Diagnostic& d) {
  // A title can quote only one replacement, so a finding with several fix-its is named by its rule
  // instead.
  if (d.fixIts.size() != 1) return "Apply the fixes of " + std::string(ruleOf(d.rule).name);
  const FixIt& fix = d.fixIts[0];
  const std::size_t begin = doc.offsetOfFinding(fix.line, fix.column);
  // The bytes are taken from the document as it stands, so findings must come from this same text:
  // substr throws when begin lies past its end.
  const std::string replaced = doc.text().substr(begin, std::min(fix.length, doc.size() - begin));
  // Nothing replaced means a pure insertion. This is asked before the empty replacement, so a
  // fix-it has one title whichever side is empty.
  if (replaced.empty()) return "Insert " + quoteForMessage(fix.replacement);
  if (fix.replacement.empty()) return "Remove " + quoteForMessage(replaced);
  return "Replace " + quoteForMessage(replaced) + " with " + quoteForMessage(fix.replacement);
}

// --- hover ---

std::string bold(const ProtocolStyle& style, const std::string& text) {
  return style.markdown ? "**" + text + "**" : text;
}

std::string code(const ProtocolStyle& style, const std::string& text) {
  if (!style.markdown) return text;
  // A backtick inside is fenced by two.
  return text.find('`') == std::string::npos ? "`" + text + "`" : "`` " + text + " ``";
}

std::string ruleHover(const Diagnostic& d, const ProtocolStyle& style) {
  const Rule& rule = ruleOf(d.rule);
  std::string text = bold(style, std::string(rule.code) + " " + rule.name) + " (" +
                     severityText(d.severity) + "): " + rule.summary + ".\n\n" + rule.explanation;
  const std::string link = ruleLink(style, d.rule);
  if (!link.empty() && style.markdown) text += " [More](" + link + ")";
  return text;
}

// What the camera does with each keyword it takes, for hover and completion.
const char kCountKeyword[] =
    "The count of the camera's table: the camera reads one integer and makes its table that "
    "many entries, each with an empty name and a zero offset, for the records of the posi "
    "that follows to fill in order. A count of 0 or less, or one above 29826161, leaves the "
    "table empty.";
const char kPositionsKeyword[] =
    "The positions: the camera reads as many records as the count in force, each a name (at "
    "most 47 bytes, in double quotes when it holds blanks, with \\\" and \\\\ inside them) and "
    "x y z, the camera's offset from the object. An object is looked up by its exact name; the "
    "first entry of a name wins.";

std::string rangeText(std::int32_t count) {
  // The sign is tested before the cast, since a negative count would become a huge size_t.
  return count > 0 ? "the camera's table holds " +
                         plural(static_cast<std::size_t>(count), "entry", "entries")
                   : "the camera's table is empty";
}

// The entries of the file up to a line, as the camera takes their counts.
struct EntryAt {
  bool found = false;
  ConfigEntry entry;
  std::int32_t countBefore = 0;  // the count in force before the entry
  std::int32_t countAfter = 0;   // and after it
  bool countRead = false;        // a num_ whose value was read as an integer
  std::int32_t value = 0;        // that value
  int countEntries = 0;          // num_ entries up to and with it
};

// Replays the file from its top, carrying the count from entry to entry, and returns the last
// entry that begins at or before line. For a line among a posi's records that is the posi itself,
// with the count it reads by.
EntryAt entryAtLine(const TextDocument& doc, const std::string& name, std::int64_t line) {
  EntryAt at;
  ConfigParser parser(doc.text(), name, nullptr);
  ConfigEntry entry;
  std::int32_t count = 0;
  int countEntries = 0;
  while (parser.next(&entry) && entry.line <= line) {
    at.found = true;
    at.entry = entry;
    at.countBefore = count;
    // at is reused for every entry, so a flag left by an earlier num_ must not reach this one.
    at.countRead = false;
    if (entry.keyword == kiv::kKeywordCount) {
      ++countEntries;
      // hoverText shows findings from its caller's list, so those of this second reading are
      // dropped.
      std::vector<Diagnostic> ignored;
      EntryReader reader(entry, name, &ignored);
      // Starts from the count in force. When the read fails count is not assigned, so num_ 3
      // followed by an unreadable num_ leaves 3 both before and after.
      std::int32_t value = count;
      if (reader.readInteger(&value)) {
        at.countRead = true;
        at.value = value;
        // value keeps the number as read while count becomes what the camera makes of it: for num_
        // -2, value is -2 and countAfter is 0.
        count = value > 0 && value <= kiv::kMaxPositionCount ? value : 0;
      }
    }
    at.countAfter = count;
    at.countEntries = countEntries;
  }
  return at;
}

// Tells of the keyword itself. For a posi the count before it matters, as that is how many records
// it will read.
std::string keywordHover(const EntryAt& at, const ProtocolStyle& style) {
  const ConfigEntry& e = at.entry;
  if (e.keyword == kiv::kKeywordCount) {
    return bold(style, "num_:") + " " + kCountKeyword;
  }
  if (e.keyword == kiv::kKeywordPositions) {
    return bold(style, "posi:") + " " + kPositionsKeyword + "\n\nHere the count in force is " +
           std::to_string(at.countBefore) + ": this posi reads " +
           plural(static_cast<std::size_t>(std::max(at.countBefore, 0)), "record", "records") + ".";
  }
  // The result may be null, in which case the text ends without a suggestion.
  const char* meant = meantKeyword(e.keywordText, 1);
  return bold(style, code(style, shownText(e.keywordText) + ":")) +
         " is no keyword the camera takes (it takes num_ and posi, compared byte for byte): it "
         "declines the entry and reads none of its values." +
         (meant != nullptr ? std::string(" Did you mean ") + meant + "?" : std::string());
}

// Tells of a num_ value in three cases: not readable (the old count stays), read but leaving an
// empty table, and in force. The order matters: an unreadable value after an empty table also has
// countAfter 0, but there at.value holds no number to show.
std::string countHover(const EntryAt& at, const ProtocolStyle& style) {
  std::string text = bold(style, "num_") + ": ";
  if (!at.countRead) {
    text += "its value is no integer the camera can read, so the count stays " +
            std::to_string(at.countBefore) + ": " + rangeText(at.countAfter) + ".";
  } else if (at.countAfter == 0) {
    // Shows the number as read, not the 0 it turns into, so that the reader recognises what the
    // file says.
    text += "count " + std::to_string(at.value) + ": " + rangeText(0) +
            ", so no record of a later posi is read and every object gets the host's fallback "
            "camera.";
  } else {
    text += "count " + std::to_string(at.value) +
            " in force from here: " + rangeText(at.countAfter) +
            ", which the next posi fills from its first entry.";
  }
  if (at.countEntries > 1) {
    text += " A second num_: the table is resized from " + std::to_string(at.countBefore) + " to " +
            std::to_string(at.countAfter) +
            " entries, keeping those that fit and zeroing new ones.";
  }
  return text;
}

// Checks the whole document again, because an entry's number, its cut name and an earlier entry of
// the same name depend on more than its own line. at must be the posi that holds the line.
std::string recordHover(const TextDocument& doc, const std::string& name, const EntryAt& at,
                        std::int64_t line, std::int64_t column, const ProtocolStyle& style) {
  const ConfigCheck check = checkConfiguration(doc.text(), name, true);
  const CheckedEntries& entries = check.entries;
  // One past the last index stands for "no entry found" until the loop sets it.
  std::size_t best = entries.size();
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const CheckedEntry& e = entries[i];
    // Leaves out entries of other posi blocks; endLine is the first line after this one's span.
    if (e.line < at.entry.line || e.line >= at.entry.span.endLine) continue;
    // A later match replaces an earlier one, so the last entry starting at or before the cursor
    // wins. With records at columns 5 and 20 of one line, a cursor at column 22 gets the second.
    // This relies on the entries standing in file order.
    if (e.line < line || (e.line == line && e.column <= column)) best = i;
  }
  // The entry found may have begun on a line above, when its values run over several lines or this
  // line's values became no entry. Telling of it here would describe the wrong line.
  if (best == entries.size() || entries[best].line != line) {
    return "No entry of the camera's table starts on this line: the count reads no record "
           "here, a later posi replaces this one, or the record starts on a line above.";
  }
  const CheckedEntry& e = entries[best];
  std::string text =
      bold(style,
           "Entry " + std::to_string(best + 1) + " of " + std::to_string(check.tableEntries)) +
      " of the camera's table.\n\nName as the camera compares it: " +
      code(style, shownText(e.name())) + " (" + plural(e.name().size(), "byte", "bytes") + ")";
  if (e.cut) text += ", cut after 47 bytes: the rest of the name is not part of it";
  text += ".\n\nOffset: x " + roundedRealText(e.x) + ", y " + roundedRealText(e.y) + ", z " +
          roundedRealText(e.z) + ".";
  // 0 means no earlier entry has this name; otherwise it is the line of the one that wins.
  if (e.firstLineOfName != 0) {
    text += "\n\nThe name is given before, at line " + std::to_string(e.firstLineOfName) +
            ", whose entry wins: this one is never used.";
  }
  if (e.outOfStep) {
    text += "\n\nThe camera reads it out of step with the lines, after a slip before it.";
  }
  return text;
}

}  // namespace

std::string ruleLink(const ProtocolStyle& style, RuleId rule) {
  if (style.rulesPage.empty()) return {};
  // The guide's anchor of a rule is its code in lower case, as SARIF's help.
  return style.rulesPage + "#" + asciiLower(ruleOf(rule).code);
}

std::string uriFileName(const std::string& uri) {
  // The segment is split off before decoding, so an encoded slash (%2F) inside a name does not cut
  // it. A URI ending in my%20file.txt gives "my file.txt".
  const std::size_t slash = uri.find_last_of('/');
  const std::string segment = slash == std::string::npos ? uri : uri.substr(slash + 1);
  std::string name;
  for (std::size_t i = 0; i < segment.size(); ++i) {
    const auto hex = [](char c) {
      return c >= '0' && c <= '9'   ? c - '0'
             : c >= 'a' && c <= 'f' ? c - 'a' + 10
             : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                    : -1;
    };
    // The bound makes sure both digits exist. A percent sign without two hex digits after it is
    // copied as it stands, so "50%" stays "50%".
    if (segment[i] == '%' && i + 2 < segment.size() && hex(segment[i + 1]) >= 0 &&
        hex(segment[i + 2]) >= 0) {
      // Two digits make one byte: %2F is 2 * 16 + 15 = 47, the slash. The second step skips them,
      // the loop's own step the percent sign.
      name += static_cast<char>(hex(segment[i + 1]) * 16 + hex(segment[i + 2]));
      i += 2;
    } else {
      name += segment[i];
    }
  }
  // A URI that ends in a slash has an empty last segment; its whole text then serves as the name.
  return name.empty() ? uri : name;
}

nlohmann::json rangeJson(const TextDocument& doc, std::size_t begin, std::size_t end,
                         const ProtocolStyle& style) {
  // The ranges sent from here all pass through this conversion, so line and character are counted
  // in the encoding of style and never as raw byte offsets.
  const TextPosition from = doc.positionOf(begin, style.encoding);
  const TextPosition to = doc.positionOf(end, style.encoding);
  return {{"start", {{"line", from.line}, {"character", from.character}}},
          {"end", {{"line", to.line}, {"character", to.character}}}};
}

nlohmann::json diagnosticsJson(const TextDocument& doc, const std::string& uri,
                               const std::vector<Diagnostic>& findings,
                               const ProtocolStyle& style) {
  nlohmann::json list = nlohmann::json::array();
  for (const Diagnostic& d : findings) list.push_back(diagnosticJson(doc, uri, d, style));
  return list;
}

nlohmann::json codeActionsJson(const TextDocument& doc, const std::string& uri,
                               const std::vector<Diagnostic>& findings, std::size_t begin,
                               std::size_t end, const ProtocolStyle& style) {
  nlohmann::json actions = nlohmann::json::array();
  for (const Diagnostic& d : findings) {
    if (d.fixIts.empty()) continue;
    const ByteRange at = placeOf(doc, d.line, d.column, d.length);
    // Ranges meet when neither ends before the other begins; a cursor
    // (an empty range) at either end of a finding meets it.
    if (at.end < begin || at.begin > end) continue;
    nlohmann::json edits = nlohmann::json::array();
    for (const FixIt& fix : d.fixIts) {
      const std::size_t from = doc.offsetOfFinding(fix.line, fix.column);
      // Held to the document's end, so that a fix-it reaching past the last byte still gives a
      // valid range.
      const std::size_t to = std::min(doc.size(), from + fix.length);
      edits.push_back({{"range", rangeJson(doc, from, to, style)}, {"newText", fix.replacement}});
    }
    // The finding travels with its action, so that the editor can tell which diagnostic the fix
    // settles. The edits are moved last, after nothing else needs them.
    actions.push_back({{"title", fixTitle(doc, d)},
                       {"kind", "quickfix"},
                       {"diagnostics", nlohmann::json::array({diagnosticJson(doc, uri, d, style)})},
                       {"isPreferred", ruleOf(d.rule).fix == FixCertainty::kCertain},
                       {"edit", {{"changes", {{uri, std::move(edits)}}}}}});
  }
  return actions;
}

// Goes through the findings in their given order and takes each certain one whose edits clear all
// those taken before, so on a clash the earlier finding wins. Edits in one protocol change must
// not overlap, hence the leaving out.
nlohmann::json fixAllJson(const TextDocument& doc, const std::string& uri,
                          const std::vector<Diagnostic>& findings, const ProtocolStyle& style) {
  struct Taken {
    std::size_t begin, end;
  };
  std::vector<Taken> taken;
  nlohmann::json edits = nlohmann::json::array();
  std::size_t fixed = 0;
  for (const Diagnostic& d : findings) {
    if (d.fixIts.empty() || ruleOf(d.rule).fix != FixCertainty::kCertain) continue;
    // A finding's fix-its go together or not at all.
    std::vector<Taken> mine;
    for (const FixIt& fix : d.fixIts) {
      const std::size_t from = doc.offsetOfFinding(fix.line, fix.column);
      mine.push_back({from, std::min(doc.size(), from + fix.length)});
    }
    // mine is compared with edits of other findings, before any of it is added to taken; a clash
    // of one fix-it thus drops the whole finding with nothing to undo.
    const bool overlaps = std::any_of(mine.begin(), mine.end(), [&](const Taken& m) {
      return std::any_of(taken.begin(), taken.end(), [&](const Taken& t) {
        // Bytes in common, or two insertions (or one and a replacement) at one place.
        return (m.begin < t.end && t.begin < m.end) ||
               (m.begin == t.begin && (m.begin == m.end || t.begin == t.end));
      });
    });
    if (overlaps) continue;
    // Counts findings, not edits, since the title speaks of findings and one may bring several
    // edits.
    ++fixed;
    for (std::size_t i = 0; i < d.fixIts.size(); ++i) {
      taken.push_back(mine[i]);
      edits.push_back({{"range", rangeJson(doc, mine[i].begin, mine[i].end, style)},
                       {"newText", d.fixIts[i].replacement}});
    }
  }
  // Becomes JSON null, so the caller can tell "no such action" from an action without edits.
  if (fixed == 0) return nullptr;
  return {{"title", "Apply every certain fix (" + plural(fixed, "finding", "findings") + ")"},
          {"kind", kFixAllKind},
          {"edit", {{"changes", {{uri, std::move(edits)}}}}}};
}

// Gathers the findings under the cursor first, then what the camera makes of the token there. The
// findings must have been made from this document's text, as their places are looked up in it.
std::string hoverText(const TextDocument& doc, const std::string& name,
                      const std::vector<Diagnostic>& findings, std::size_t offset,
                      const ProtocolStyle& style) {
  std::vector<std::string> parts;
  for (const Diagnostic& d : findings) {
    const ByteRange at = placeOf(doc, d.line, d.column, d.length);
    // The end is exclusive, but an empty range, such as a value missing at a line's end, is hit at
    // its one offset.
    const bool on = offset >= at.begin && (offset < at.end || offset == at.begin);
    if (on) parts.push_back(ruleHover(d, style));
  }
  std::int64_t line = 0;
  std::int64_t column = 0;
  doc.findingPlaceOf(offset, &line, &column);
  std::vector<Token> tokens;
  // Numbering the line's columns from 1 makes token columns comparable with the column
  // findingPlaceOf gave.
  tokenizeLine(doc.findingLine(line), line, 1, name, &tokens, nullptr);
  const auto token = std::find_if(tokens.begin(), tokens.end(), [&](const Token& t) {
    return t.column <= column && column < t.column + static_cast<std::int64_t>(t.length);
  });
  // A cursor outside every token gets the findings alone, and the document is not parsed again for
  // it.
  if (token != tokens.end()) {
    const EntryAt at = entryAtLine(doc, name, line);
    if (at.found) {
      // The token at the entry's own line and column is its keyword; any other token is one of its
      // values. Values of a keyword the camera does not take add nothing, as it reads none of
      // them.
      if (at.entry.line == line && token->column == at.entry.column) {
        parts.push_back(keywordHover(at, style));
      } else if (at.entry.keyword == kiv::kKeywordCount) {
        parts.push_back(countHover(at, style));
      } else if (at.entry.keyword == kiv::kKeywordPositions) {
        parts.push_back(recordHover(doc, name, at, line, column, style));
      }
    }
  }
  std::string text;
  for (const std::string& part : parts) text += (text.empty() ? "" : "\n\n---\n\n") + part;
  return text;
}

nlohmann::json completionJson(const TextDocument& doc, std::size_t offset,
                              const ProtocolStyle& style) {
  std::int64_t line = 0;
  std::int64_t column = 0;
  doc.findingPlaceOf(offset, &line, &column);
  const std::size_t lineStart = doc.findingLineStart(line);
  const std::string_view before =
      std::string_view(doc.text()).substr(lineStart, offset - lineStart);
  // A keyword starts its line: before the cursor, only the word being typed.
  const bool word = std::all_of(before.begin(), before.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
           c == ':';
  });
  nlohmann::json items = nlohmann::json::array();
  if (!word) return {{"isIncomplete", false}, {"items", items}};
  const struct {
    const char* label;
    const char* detail;
    const char* documentation;
  } keywords[] = {{"num_:", "the count of the camera's table", kCountKeyword},
                  {"posi:", "the records: name x y z", kPositionsKeyword}};
  for (const auto& k : keywords) {
    items.push_back(
        {{"label", k.label},
         {"kind", 14},  // Keyword
         {"detail", k.detail},
         {"documentation",
          {{"kind", style.markdown ? "markdown" : "plaintext"}, {"value", k.documentation}}},
         {"filterText", k.label},
         {"textEdit",
          {{"range", rangeJson(doc, lineStart, offset, style)},
           {"newText", std::string(k.label) + " "}}}});
  }
  return {{"isIncomplete", false}, {"items", items}};
}

namespace {

// One line that is one whole record, as it is and as its values are.
struct RecordLine {
  std::size_t start = 0;   // its first byte
  std::size_t length = 0;  // its bytes, without a '\r' before its line feed
  std::string values[4];   // each value's bytes as written, quotes included
  std::string comment;     // from its '#' or ';' on, or ""
};

// The line as a whole record, or false: four values, the last three numbers,
// nothing glued, no blank in the line but spaces and tabs.
bool recordLine(const TextDocument& doc, const std::string& name, std::int64_t line,
                RecordLine* record) {
  std::string_view text = doc.findingLine(line);
  // The '\r' of a CRLF line end is left out of the record's length as well, so an edit never
  // touches it. One elsewhere in the line makes the line unfit for lining up.
  if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
  if (text.find('\r') != std::string_view::npos) return false;
  std::vector<Token> tokens;
  std::vector<Diagnostic> faults;
  tokenizeLine(text, line, 1, name, &tokens, &faults);
  // Exactly four values and no fault: two records on one line, or one spread over two, are left as
  // they are.
  if (!faults.empty() || tokens.size() != 4) return false;
  for (std::size_t i = 0; i < 4; ++i) {
    if (tokens[i].glued != 0) return false;
    // The name may be quoted, but the three numbers may not.
    if (i > 0 && (tokens[i].quoted || !numberLike(tokens[i]))) return false;
  }
  // A first value that looks like a keyword stays where it is.
  if (!tokens[0].quoted && (tokens[0].text.find(':') != std::string::npos ||
                            meantKeyword(tokens[0].text, 1) != nullptr)) {
    return false;
  }
  record->start = doc.findingLineStart(line);
  record->length = text.size();
  for (std::size_t i = 0; i < 4; ++i) {
    // Cut from the line itself rather than from the token's text, so quotes, escapes and the
    // spelling of numbers come through unchanged. Token columns count from 1, hence the step back.
    record->values[i] =
        std::string(text.substr(static_cast<std::size_t>(tokens[i].column - 1), tokens[i].length));
  }
  const std::size_t after = static_cast<std::size_t>(tokens[3].column - 1) + tokens[3].length;
  // With four values and no fault, what follows the last one after blanks can only be a comment.
  const std::size_t comment = text.find_first_not_of(" \t", after);
  record->comment = comment == std::string_view::npos ? "" : std::string(text.substr(comment));
  return true;
}

// Whether two texts leave the camera the same table and the same findings.
bool sameReading(std::string_view a, std::string_view b, const std::string& name) {
  const ConfigCheck x = checkConfiguration(a, name, true);
  const ConfigCheck y = checkConfiguration(b, name, true);
  // Equal sizes are settled first, so the loops below can index both sides with one i.
  if (x.tableEntries != y.tableEntries || x.entries.size() != y.entries.size() ||
      x.diagnostics.size() != y.diagnostics.size()) {
    return false;
  }
  for (std::size_t i = 0; i < x.entries.size(); ++i) {
    const CheckedEntry& p = x.entries[i];
    const CheckedEntry& q = y.entries[i];
    // Compared as exact text rather than with ==, so that two NaNs count as equal and 0 and -0 as
    // different.
    if (p.name() != q.name() || exactRealText(p.x) != exactRealText(q.x) ||
        exactRealText(p.y) != exactRealText(q.y) || exactRealText(p.z) != exactRealText(q.z)) {
      return false;
    }
  }
  for (std::size_t i = 0; i < x.diagnostics.size(); ++i) {
    // Only the rule and order of findings must agree; their columns may move, since moving values
    // is what formatting does.
    if (x.diagnostics[i].rule != y.diagnostics[i].rule) return false;
  }
  return true;
}

}  // namespace

// Works in passes: find the line span of each posi, collect its whole records, measure their
// columns, rebuild the lines, then prove the result on a copy. Each posi is lined up by itself, so
// a long name in one does not widen another.
std::vector<ByteEdit> formattingEdits(const TextDocument& doc, const std::string& name) {
  std::vector<ByteEdit> edits;
  ConfigParser parser(doc.text(), name, nullptr);
  ConfigEntry entry;
  std::vector<std::pair<std::int64_t, std::int64_t>> positions;  // each posi's lines
  while (parser.next(&entry)) {
    if (entry.keyword == kiv::kKeywordPositions) {
      // Begins on the line after the keyword, so a record written beside posi: itself is not
      // moved. The second number is exclusive.
      positions.emplace_back(entry.line + 1, entry.span.endLine);
    }
  }
  std::int64_t lastLine = 0;
  std::int64_t column = 0;
  // Gives the number of the document's last line, which bounds the loop below should a span end
  // beyond it.
  doc.findingPlaceOf(doc.size(), &lastLine, &column);
  for (const auto& [first, end] : positions) {
    std::vector<RecordLine> records;
    for (std::int64_t line = first; line < end && line <= lastLine; ++line) {
      RecordLine record;
      if (recordLine(doc, name, line, &record)) records.push_back(std::move(record));
    }
    std::size_t widths[4] = {};
    for (const RecordLine& r : records) {
      for (std::size_t i = 0; i < 4; ++i)
        widths[i] = std::max(widths[i], displayWidth(r.values[i]));
    }
    for (const RecordLine& r : records) {
      std::string text = "    " + r.values[0];
      // Names are padded after, numbers before, so numbers end in one column. With names a and
      // long and x values 1 and -10, the first line gets three blanks after a, two as the gap and
      // two before the 1. No subtraction goes below zero, as each width is the largest among these
      // same records.
      text.append(widths[0] - displayWidth(r.values[0]), ' ');
      for (std::size_t i = 1; i < 4; ++i) {
        text += "  ";
        text.append(widths[i] - displayWidth(r.values[i]), ' ');
        text += r.values[i];
      }
      if (!r.comment.empty()) text += "  " + r.comment;
      // A line already in shape gives no edit, so formatting a formatted document changes nothing.
      if (doc.text().compare(r.start, r.length, text) != 0) {
        edits.push_back({r.start, r.start + r.length, std::move(text)});
      }
    }
  }
  if (edits.empty()) return edits;
  std::string formatted;
  std::size_t at = 0;
  for (const ByteEdit& e : edits) {
    // Copies the text between edits. This needs them ascending and apart, or e.begin - at would
    // wrap; they are, because spans and lines were visited in file order.
    formatted.append(doc.text(), at, e.begin - at);
    formatted += e.replacement;
    at = e.end;
  }
  formatted.append(doc.text(), at, std::string::npos);
  // All or nothing: if the camera would read the copy differently, every edit is dropped, not just
  // the one to blame.
  if (!sameReading(doc.text(), formatted, name)) edits.clear();
  return edits;
}

nlohmann::json textEditsJson(const TextDocument& doc, const std::vector<ByteEdit>& edits,
                             const ProtocolStyle& style) {
  nlohmann::json list = nlohmann::json::array();
  for (const ByteEdit& e : edits) {
    // Each range is measured in the document before any edit, as the protocol expects of a list of
    // edits, so none is shifted for those before it.
    list.push_back({{"range", rangeJson(doc, e.begin, e.end, style)}, {"newText", e.replacement}});
  }
  return list;
}

}  // namespace kivhost
