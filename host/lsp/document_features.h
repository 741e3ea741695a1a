// What the language server tells of one document, each made from the same
// findings and reading as `kivcam-host check`: the findings as the protocol's
// diagnostics, their fix-its as quick fixes, what the camera makes of the
// place under the cursor, the keywords to complete and the records lined up.
#ifndef KIVCAM_HOST_LSP_DOCUMENT_FEATURES_H
#define KIVCAM_HOST_LSP_DOCUMENT_FEATURES_H

#include <cstddef>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "host/lsp/text_document.h"
#include "host/report/diagnostic.h"

namespace kivhost {

// How the server writes positions and links.
struct ProtocolStyle {
  PositionEncoding encoding = PositionEncoding::kUtf16;
  // The address of the page that explains the rules ("" when none is at
  // hand); a rule's link is it with "#" and the rule's anchor.
  std::string rulesPage;
  bool markdown = false;  // hovers in Markdown (else plain text)
};

// The link to a rule's explanation, or "" without a rules page.
std::string ruleLink(const ProtocolStyle& style, RuleId rule);

// The file name the last segment of a URI names, decoded, for findings' texts.
std::string uriFileName(const std::string& uri);

// A protocol Range of bytes [begin, end).
nlohmann::json rangeJson(const TextDocument& doc, std::size_t begin, std::size_t end,
                         const ProtocolStyle& style);

// The findings as a publishDiagnostics' array: severity, range, rule code
// and its link, notes as related information.
nlohmann::json diagnosticsJson(const TextDocument& doc, const std::string& uri,
                               const std::vector<Diagnostic>& findings, const ProtocolStyle& style);

// Quick fixes of the findings whose range meets bytes [begin, end): one
// action a finding with fix-its, preferred when the rule's fix is certain.
nlohmann::json codeActionsJson(const TextDocument& doc, const std::string& uri,
                               const std::vector<Diagnostic>& findings, std::size_t begin,
                               std::size_t end, const ProtocolStyle& style);

// The kind of the action that applies every certain fix-it at once.
inline constexpr const char* kFixAllKind = "source.fixAll.kivcam";

// That action, as check --fix's first round applies the fix-its: every
// certain one, none that overlaps one taken before it; null when there is
// none.
nlohmann::json fixAllJson(const TextDocument& doc, const std::string& uri,
                          const std::vector<Diagnostic>& findings, const ProtocolStyle& style);

// What the camera makes of the place at offset: the findings there and
// their rules, the keyword, the count in force, the entry a record becomes.
// "" when there is nothing to tell.
std::string hoverText(const TextDocument& doc, const std::string& name,
                      const std::vector<Diagnostic>& findings, std::size_t offset,
                      const ProtocolStyle& style);

// The keywords the camera takes, where a keyword can stand (the start of a
// line); an empty list elsewhere.
nlohmann::json completionJson(const TextDocument& doc, std::size_t offset,
                              const ProtocolStyle& style);

// One replacement of bytes [begin, end).
struct ByteEdit {
  std::size_t begin = 0;
  std::size_t end = 0;
  std::string replacement;
};

// The edits that line up each posi's records in columns (name, x, y, z),
// changing only the blanks between values: every value's bytes, and every
// line that is not one whole record, stay as they are. None when lining up
// would change what the camera reads (checked, never assumed).
std::vector<ByteEdit> formattingEdits(const TextDocument& doc, const std::string& name);

// The edits as protocol TextEdits.
nlohmann::json textEditsJson(const TextDocument& doc, const std::vector<ByteEdit>& edits,
                             const ProtocolStyle& style);

}  // namespace kivhost

#endif  // KIVCAM_HOST_LSP_DOCUMENT_FEATURES_H
