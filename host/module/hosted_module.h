// A stand-in host with a freshly loaded module, and the ways the contract
// checks, the tests, the fuzz targets and the benchmarks drive one: a
// configuration to process, one keyword entry to deliver, one frame to view.
#ifndef KIVCAM_HOST_MODULE_HOSTED_MODULE_H
#define KIVCAM_HOST_MODULE_HOSTED_MODULE_H

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "host/module/module_loader.h"
#include "host/module/stand_in_host.h"

namespace kivhost {

// A host and a freshly loaded module, destroyed in the right order.
struct HostedModule {
  StandInHost host;
  std::unique_ptr<Plugin> plugin;
  kiv::Vec3 frameBase = {}, frameReference = {};  // the vectors of the last view

  // Loads the module (unloading any earlier one first, so that the new load
  // starts from module load). False, with *problem set to why (an unloadable
  // file, or the first missing export by name), when it cannot be loaded.
  bool load(const std::string& modulePath, std::string* problem);
  const PluginExports& exports() const { return plugin->exports(); }
  // DLLInitPrivate(services, referenceNumber), then DLLInit; with configText
  // non-empty it is the content of "modules\KivCam.txt".
  std::int32_t init(const std::string& configText = "", std::int32_t referenceNumber = 7);

  // Views an object named name at angle degrees; answers CamComputeFrame's answer.
  // The module gets copies of base and reference (frameBase, frameReference),
  // so that what it does to them cannot change the caller's expectations.
  std::int32_t view(const std::string& name, float angle, const kiv::Vec3& base,
                    const kiv::Vec3& reference, kiv::Vec3* position);
  // Whether an object of that name is placed rather than sent to the fallback
  // (clears the host's records first).
  bool placed(const std::string& name);
};

// A configuration file in the stand-in host's syntax: "num_" with the number of
// positions, then "posi" with them.
struct NamedPosition {
  std::string name;
  double x, y, z;
};
std::string configText(const std::vector<NamedPosition>& positions);

// Hands the module one keyword entry whose values are the tokens of values,
// through the host's reader, as HostFileProcess does. Answers the module's answer.
std::int32_t deliverEntry(StandInHost& host, kiv::FourCC keyword, const std::string& values);

}  // namespace kivhost

#endif  // KIVCAM_HOST_MODULE_HOSTED_MODULE_H
