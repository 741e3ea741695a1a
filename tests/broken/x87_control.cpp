// A module whose key callback sets the x87 unit to 24-bit precision and
// returns with it so, as a module that sets the precision for its own sums
// and forgets to put it back.
#include "kivcam/interface.h"

extern "C" void KIV_CDECL keyDownLeavingSinglePrecision(std::int32_t key);
#define KIV_FAULT_KEY_DOWN keyDownLeavingSinglePrecision
#include "small_camera.h"

extern "C" void KIV_CDECL keyDownLeavingSinglePrecision(std::int32_t key) {
  small::keyDown(key);
  const std::uint16_t singlePrecision = 0x007F;
  asm volatile("fldcw %0" : : "m"(singlePrecision));
}
