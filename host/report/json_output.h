// Writing a JSON document that cannot fail on its content: every string and
// every key goes through the host's UTF-8 rule (host/text/utf8_text.h) first.
#ifndef KIVCAM_HOST_REPORT_JSON_OUTPUT_H
#define KIVCAM_HOST_REPORT_JSON_OUTPUT_H

#include <nlohmann/json.hpp>
#include <string>

namespace kivhost {

// document as JSON text (indent as nlohmann's dump takes it: -1 for one line).
// Never throws on content: texts that are not UTF-8 follow the rule.
std::string jsonText(const nlohmann::json& document, int indent = -1);
std::string jsonText(const nlohmann::ordered_json& document, int indent = -1);

}  // namespace kivhost

#endif  // KIVCAM_HOST_REPORT_JSON_OUTPUT_H
