// The small camera with the fault switches its target defines (see
// small_camera.h and CMakeLists.txt).
#include "small_camera.h"
