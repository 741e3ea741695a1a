#include "host/report/json_output.h"

#include "host/text/utf8_text.h"

namespace kivhost {
namespace {

// A copy of value whose strings and keys all follow the UTF-8 rule.
template <typename Json>
Json withUtf8Texts(const Json& value) {
  if (value.is_string()) return Json(utf8Text(value.template get_ref<const std::string&>()));
  if (value.is_array()) {
    Json out = Json::array();
    for (const Json& item : value) out.push_back(withUtf8Texts(item));
    return out;
  }
  if (value.is_object()) {
    Json out = Json::object();
    for (auto item = value.begin(); item != value.end(); ++item) {
      out[utf8Text(item.key())] = withUtf8Texts(item.value());
    }
    return out;
  }
  return value;
}

template <typename Json>
std::string dumpWithUtf8Texts(const Json& document, int indent) {
  // After the rule no text can make dump throw; the handler is there all the
  // same, so that this writer cannot abort the program.
  return withUtf8Texts(document).dump(indent, ' ', false, Json::error_handler_t::replace);
}

}  // namespace

std::string jsonText(const nlohmann::json& document, int indent) {
  return dumpWithUtf8Texts(document, indent);
}

std::string jsonText(const nlohmann::ordered_json& document, int indent) {
  return dumpWithUtf8Texts(document, indent);
}

}  // namespace kivhost
