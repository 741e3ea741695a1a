#include "host/module/hosted_module.h"

#include "host/config/config_syntax.h"
#include "host/text/text_format.h"

namespace kivhost {

bool HostedModule::load(const std::string& modulePath, std::string* problem) {
  // Assignment alone would load the new module while the old one was still held.
  plugin.reset();
  plugin = Plugin::load(modulePath, problem);
  return plugin != nullptr;
}

std::int32_t HostedModule::init(const std::string& config, std::int32_t referenceNumber) {
  if (!config.empty()) host.addFile("modules\\KivCam.txt", config);
  return host.initModule(exports(), referenceNumber);
}

std::int32_t HostedModule::view(const std::string& name, float angle, const kiv::Vec3& base,
                                const kiv::Vec3& reference, kiv::Vec3* position) {
  host.setObject(name, angle);
  frameBase = base;
  frameReference = reference;
  return host.computeFrame(&frameBase, &frameReference, position).answer;
}

bool HostedModule::placed(const std::string& name) {
  // A fallback call left from an earlier view would otherwise make this object look unplaced.
  host.clearRecords();
  const kiv::Vec3 zero = {0, 0, 0};
  kiv::Vec3 position = {0, 0, 0};
  view(name, 0.0f, zero, zero, &position);
  return host.callsTo(kiv::kSlotFallback).empty();
}

std::string configText(const std::vector<NamedPosition>& positions) {
  std::string text = "num_: " + std::to_string(positions.size()) + "\nposi:\n";
  for (const NamedPosition& p : positions) {
    text += "  " + quotedToken(p.name) + " " + exactRealText(p.x) + " " + exactRealText(p.y) + " " +
            exactRealText(p.z) + "\n";
  }
  return text;
}

std::int32_t deliverEntry(StandInHost& host, kiv::FourCC keyword, const std::string& values) {
  // One entry under a stand-in keyword, parsed as a file is; its values are
  // read from text while it is delivered.
  const std::string text = "none:\n" + values + "\n";
  const std::string file = "delivered";
  ConfigParser parser(text, file, nullptr);
  ConfigEntry entry;
  parser.next(&entry);  // the text starts with an entry, so there is one
  // The parser only ever sees "none", so the keyword is put in afterwards, as code and as text
  // together.
  entry.keyword = keyword;
  entry.keywordText = fourCCText(keyword);
  return host.deliver(entry, file);
}

}  // namespace kivhost
