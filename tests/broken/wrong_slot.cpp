// A module that writes one callback slot too many: slot 5, which the host owns.
#define KIV_FAULT_EXTRA_SLOT 5
#include "small_camera.h"
