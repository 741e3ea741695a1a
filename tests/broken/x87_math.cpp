// A module that computes its placement in the x87 unit (built with
// -mfpmath=387): its sums are rounded at the precision the process has set,
// so at 24 bits they are not those of 53.
#include "small_camera.h"
