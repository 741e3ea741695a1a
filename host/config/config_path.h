// Where a game folder keeps the camera's configuration: modules/KivCam.txt,
// the file the module asks the host for and `check` reads for a folder.
#ifndef KIVCAM_HOST_CONFIG_CONFIG_PATH_H
#define KIVCAM_HOST_CONFIG_CONFIG_PATH_H

#include <string>

namespace kivhost {

// The configuration's place in a game folder, as messages and help name it.
constexpr const char* kConfigurationInFolder = "modules/KivCam.txt";

// The path of the configuration in gameFolder (UTF-8, with the system's
// separators between the folder and the file).
std::string configurationPath(const std::string& gameFolder);

}  // namespace kivhost

#endif  // KIVCAM_HOST_CONFIG_CONFIG_PATH_H
