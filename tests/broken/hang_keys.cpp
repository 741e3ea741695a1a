// A module whose key callback never returns while its camera type is active.
#define KIV_FAULT_HANG_KEYS
#include "small_camera.h"
