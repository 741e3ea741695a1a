#include "host/config/config_path.h"

#include "host/text/system_path.h"

namespace kivhost {

std::string configurationPath(const std::string& gameFolder) {
  return utf8Of(pathOf(gameFolder) / "modules" / "KivCam.txt");
}

}  // namespace kivhost
