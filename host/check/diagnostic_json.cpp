/*
 * Turns one finding into a JSON object, its notes and fix-its as nested arrays, with the formatted
 * text beside the separate fields.
 */
#include "host/check/diagnostic_json.h"

namespace kivhost {

nlohmann::ordered_json diagnosticJson(const Diagnostic& d) {
  // Made an array explicitly, so that a finding without notes gives [] and not null.
  nlohmann::ordered_json notes = nlohmann::ordered_json::array();
  for (const Note& note : d.notes) {
    nlohmann::ordered_json n;
    n["file"] = d.file;
    n["line"] = note.line;
    n["column"] = note.column;
    n["message"] = note.message;
    n["text"] = formatNote(d.file, note);
    notes.push_back(std::move(n));
  }
  nlohmann::ordered_json fixIts = nlohmann::ordered_json::array();
  for (const FixIt& fix : d.fixIts) {
    nlohmann::ordered_json f;
    f["line"] = fix.line;
    f["column"] = fix.column;
    f["length"] = fix.length;
    f["replacement"] = fix.replacement;
    fixIts.push_back(std::move(f));
  }
  nlohmann::ordered_json json;
  // ordered_json keeps keys in the order they are first assigned, so moving these lines changes
  // the output.
  json["file"] = d.file;
  json["line"] = d.line;
  json["column"] = d.column;
  json["severity"] = severityText(d.severity);
  json["message"] = d.message;
  json["text"] = formatDiagnostic(d);
  json["notes"] = std::move(notes);
  json["fixits"] = std::move(fixIts);
  return json;
}

}  // namespace kivhost
