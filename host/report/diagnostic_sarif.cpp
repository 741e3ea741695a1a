// The SARIF log: rules first, then each file's results, keys in the order the
// standard lists them.
#include "host/report/diagnostic_sarif.h"

#include <cctype>
#include <cstdint>

#include "host/report/json_output.h"
#include "host/report/output_file.h"

namespace kivhost {
namespace {

using Json = nlohmann::ordered_json;

// Any severity other than error and warning comes out as "note". It serves both a rule's default
// level and a result's own.
const char* levelOf(Severity severity) {
  return severity == Severity::kError     ? "error"
         : severity == Severity::kWarning ? "warning"
                                          : "note";
}

Json textOf(const std::string& text) {
  return Json{{"text", text}};
}

// A region of a line: its code-point columns when they were counted, else its
// byte columns (a finding whose line was not at hand).
Json regionOf(std::int64_t line, std::int64_t column, std::size_t length, std::int64_t pointColumn,
              std::int64_t pointEndColumn) {
  Json region;
  region["startLine"] = line;
  region["endLine"] = line;
  // A pointColumn of 0 means the code points were not counted.
  if (pointColumn > 0) {
    region["startColumn"] = pointColumn;
    region["endColumn"] = pointEndColumn;
  } else {
    region["startColumn"] = column > 0 ? column : 1;
    // endColumn is one past the last character: column 3 with length 7 gives 3 to 10, and length 0
    // gives an empty region, as for a pure insertion. A column of 0 is taken as 1, since SARIF
    // columns start at 1.
    region["endColumn"] = (column > 0 ? column : 1) + static_cast<std::int64_t>(length);
  }
  return region;
}

Json physicalLocation(const Json& artifact, Json region) {
  Json location;
  location["artifactLocation"] = artifact;
  if (region["startLine"].get<std::int64_t>() > 0) location["region"] = std::move(region);
  return location;
}

Json ruleJson(const Rule& rule, const std::string& guideUri) {
  Json json;
  json["id"] = rule.code;
  json["name"] = rule.name;
  json["shortDescription"] = textOf(rule.summary);
  json["fullDescription"] = textOf(rule.explanation);
  std::string anchor = rule.code;
  // The guide's anchors are lower case: code "C037" links to "#c037". The cast keeps tolower from
  // getting a negative char.
  anchor[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(anchor[0])));
  json["helpUri"] = guideUri + "#" + anchor;
  json["defaultConfiguration"] = Json{{"level", levelOf(rule.severity)}};
  return json;
}

Json resultJson(const Diagnostic& d, const Json& artifact) {
  const Rule& rule = ruleOf(d.rule);
  Json result;
  result["ruleId"] = rule.code;
  // This index points into the driver's rules array, which sarifLog fills from rulesBegin() on, so
  // the enum's values must follow the order of that table.
  result["ruleIndex"] = static_cast<std::size_t>(d.rule);
  // The level comes from the finding, which may differ from the default that ruleJson gives for
  // its rule.
  result["level"] = levelOf(d.severity);
  result["message"] = textOf(d.message);
  result["locations"] =
      Json::array({Json{{"physicalLocation",
                         physicalLocation(artifact, regionOf(d.line, d.column, d.length,
                                                             d.pointColumn, d.pointEndColumn))}}});
  if (!d.notes.empty()) {
    Json related = Json::array();
    for (std::size_t i = 0; i < d.notes.size(); ++i) {
      const Note& note = d.notes[i];
      Json location;
      // Ids count from 1 within one result. Notes carry no file of their own, so they share the
      // finding's artifact.
      location["id"] = i + 1;
      location["physicalLocation"] = physicalLocation(
          artifact,
          regionOf(note.line, note.column, note.length, note.pointColumn, note.pointEndColumn));
      location["message"] = textOf(note.message);
      related.push_back(std::move(location));
    }
    result["relatedLocations"] = std::move(related);
  }
  if (!d.fixIts.empty()) {
    // One fix of all the finding's replacements, applied together.
    Json replacements = Json::array();
    for (const FixIt& fix : d.fixIts) {
      Json replacement;
      replacement["deletedRegion"] =
          regionOf(fix.line, fix.column, fix.length, fix.pointColumn, fix.pointEndColumn);
      replacement["insertedContent"] = textOf(fix.replacement);
      replacements.push_back(std::move(replacement));
    }
    Json change;
    change["artifactLocation"] = artifact;
    change["replacements"] = std::move(replacements);
    Json fix;
    // The certainty belongs to the rule, so all findings of one rule get the same description.
    fix["description"] =
        textOf(rule.fix == FixCertainty::kCertain ? "certain: check --fix applies it"
                                                  : "a guess: confirm it before applying it");
    fix["artifactChanges"] = Json::array({std::move(change)});
    result["fixes"] = Json::array({std::move(fix)});
  }
  return result;
}

// The characters a URI may hold unescaped. Taking an unsigned char keeps isalnum defined for bytes
// above 0x7F.
bool unreserved(unsigned char c) {
  return std::isalnum(c) != 0 || c == '-' || c == '.' || c == '_' || c == '~';
}

}  // namespace

std::string fileUri(const std::string& path) {
  std::string slashed = path;
  for (char& c : slashed) c = c == '\\' ? '/' : c;
  // A drive needs all of "C:/", so "C:x" counts as relative.
  const bool drive = slashed.size() >= 3 && std::isalpha(static_cast<unsigned char>(slashed[0])) &&
                     slashed[1] == ':' && slashed[2] == '/';
  std::string uri = drive ? "file:///" : !slashed.empty() && slashed[0] == '/' ? "file://" : "";
  static const char kHex[] = "0123456789ABCDEF";
  for (std::size_t i = 0; i < slashed.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(slashed[i]);
    // Only the drive's own colon stays. Any other becomes "%3A", so that a relative name such as
    // "a:b" is not read as a URI with the scheme "a".
    if (unreserved(c) || c == '/' || (drive && i == 1)) {
      uri += static_cast<char>(c);
    } else {
      uri += '%';
      // High half first, then low: a space (0x20) gives "%20". Characters beyond ASCII are escaped
      // byte by byte.
      uri += kHex[c >> 4];
      uri += kHex[c & 0xF];
    }
  }
  return uri;
}

nlohmann::ordered_json sarifLog(const SarifTool& tool, const std::vector<SarifFile>& files) {
  Json rules = Json::array();
  // The table's order is kept because each result's ruleIndex counts on it.
  for (const Rule* r = rulesBegin(); r != rulesEnd(); ++r)
    rules.push_back(ruleJson(*r, tool.guideUri));
  Json driver;
  driver["name"] = "kivcam-host";
  driver["version"] = tool.version;
  driver["informationUri"] = tool.guideUri;
  driver["rules"] = std::move(rules);

  // Made an array at once, so that a run without findings writes [] and not null.
  Json results = Json::array();
  for (const SarifFile& file : files) {
    const Json artifact = Json{{"uri", fileUri(file.file)}};
    // findings is dereferenced unchecked: it must not be null and must outlive this call.
    for (const Diagnostic& d : *file.findings) results.push_back(resultJson(d, artifact));
  }
  Json run;
  run["tool"] = Json{{"driver", std::move(driver)}};
  run["results"] = std::move(results);
  run["columnKind"] = "unicodeCodePoints";
  Json log;
  log["$schema"] = "https://json.schemastore.org/sarif-2.1.0.json";
  log["version"] = "2.1.0";
  log["runs"] = Json::array({std::move(run)});
  return log;
}

bool writeSarifFile(const std::string& path, const SarifTool& tool,
                    const std::vector<SarifFile>& files, std::string* problem) {
  // The whole log is built in memory before the file is touched, and jsonText makes every string
  // valid UTF-8 first.
  return writeOutputFile(path, jsonText(sarifLog(tool, files), 2) + "\n", "the SARIF log", problem);
}

}  // namespace kivhost
