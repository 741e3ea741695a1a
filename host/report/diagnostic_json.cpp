// Findings as JSON objects, keys in the order the header gives.
#include "host/report/diagnostic_json.h"

#include <vector>

namespace kivhost {
namespace {

// The JSON array of items, each made an object by toJson.
template <typename Item, typename ToJson>
nlohmann::ordered_json arrayOf(const std::vector<Item>& items, ToJson toJson) {
  // Starting from an explicit array makes an empty list come out as [], where a default-made value
  // would be null.
  nlohmann::ordered_json array = nlohmann::ordered_json::array();
  for (const Item& item : items) array.push_back(toJson(item));
  return array;
}

}  // namespace

nlohmann::ordered_json diagnosticJson(const Diagnostic& d) {
  // The ordered type keeps keys as inserted, so the order of these assignments is the order of the
  // output.
  nlohmann::ordered_json json;
  json["file"] = d.file;
  json["line"] = d.line;
  json["column"] = d.column;
  // A display column of 0 means not counted; the byte column then stands in, as in the text form.
  json["display_column"] = d.shownColumn > 0 ? d.shownColumn : d.column;
  json["severity"] = severityText(d.severity);
  json["rule"] = ruleOf(d.rule).code;
  json["rule_name"] = ruleOf(d.rule).name;
  json["message"] = d.message;
  json["text"] = formatDiagnostic(d);
  json["notes"] = arrayOf(d.notes, [&d](const Note& note) {
    // A note holds no file of its own and takes the finding's. The list of pairs, each with a
    // string first, becomes an object.
    return nlohmann::ordered_json{
        {"file", d.file},
        {"line", note.line},
        {"column", note.column},
        {"display_column", note.shownColumn > 0 ? note.shownColumn : note.column},
        {"message", note.message},
        {"text", formatNote(d.file, note)}};
  });
  json["fixits"] = arrayOf(d.fixIts, [](const FixIt& fix) {
    return nlohmann::ordered_json{{"line", fix.line},
                                  {"column", fix.column},
                                  {"length", fix.length},
                                  {"replacement", fix.replacement}};
  });
  return json;
}

// The object must be a JSON object or null, since keys are set on it; an existing value under
// either key is replaced.
void addNotShownJson(nlohmann::ordered_json* object, const ShownFindings& shown) {
  (*object)["errors_not_shown"] = shown.errorsLeft;
  (*object)["warnings_not_shown"] = shown.warningsLeft;
}

}  // namespace kivhost
