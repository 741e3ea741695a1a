// Findings as a SARIF 2.1.0 log, for code scanning and editors: the rules of
// the table (rules.h) as the driver's rules, one result per finding with its
// rule, level, message and region, its notes as related locations and its
// fix-its as a fix. Columns count Unicode code points (columnKind
// "unicodeCodePoints"), from the findings' pointColumn.
#ifndef KIVCAM_HOST_REPORT_DIAGNOSTIC_SARIF_H
#define KIVCAM_HOST_REPORT_DIAGNOSTIC_SARIF_H

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "host/report/diagnostic.h"

namespace kivhost {

// One file's findings: the file as the findings name it.
struct SarifFile {
  std::string file;
  const std::vector<Diagnostic>* findings;
};

// What the log says of the tool: its version, and the absolute URI of the
// user guide, whose anchors ("#c037") are the rules' help.
struct SarifTool {
  std::string version;
  std::string guideUri;
};

// The log of one run over files, in their order.
nlohmann::ordered_json sarifLog(const SarifTool& tool, const std::vector<SarifFile>& files);

// Writes the log to path (--sarif FILE); false with *problem set when it
// cannot, as writeOutputFile says.
bool writeSarifFile(const std::string& path, const SarifTool& tool,
                    const std::vector<SarifFile>& files, std::string* problem);

// A file's path as a URI reference: an absolute path as a file: URI
// ("file:///C:/Games/x.txt"), a relative one relative ("modules/KivCam.txt");
// '\' is a separator, and every byte but the unreserved ones and '/' is
// percent-encoded ("<stdin>" is "%3Cstdin%3E").
std::string fileUri(const std::string& path);

}  // namespace kivhost

#endif  // KIVCAM_HOST_REPORT_DIAGNOSTIC_SARIF_H
