#include "host/core/diagnostic.h"

#include "host/core/text_format.h"

namespace kivhost {

const char* severityText(Severity severity) {
  switch (severity) {
    case Severity::kError:
      return "error";
    case Severity::kWarning:
      return "warning";
    case Severity::kNote:
      return "note";
  }
  return "error";
}

std::string formatDiagnostic(const Diagnostic& d) {
  return d.file + ":" + std::to_string(d.line) + ":" + std::to_string(d.column) + ": " +
         severityText(d.severity) + ": " + d.message;
}

std::string formatNote(const std::string& file, const Note& note) {
  return file + ":" + std::to_string(note.line) + ":" + std::to_string(note.column) +
         ": note: " + note.message;
}

// The cut is made on the raw bytes, before escaping, so the text shown may be longer than 60
// bytes.
std::string quoteForMessage(const std::string& text) {
  const std::size_t kept = cutAtCharacter(text, 60);
  std::string shown = shownText(std::string_view(text).substr(0, kept));
  if (kept < text.size()) shown += "...";
  return "'" + shown + "'";
}

}  // namespace kivhost
