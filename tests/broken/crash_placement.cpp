// A module whose placement callback dereferences null for every object that
// has an entry; the host's fallback path still works.
#define KIV_FAULT_CRASH_PLACED
#include "small_camera.h"
