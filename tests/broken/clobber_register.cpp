// A module whose key callback returns with EBX (x86-64: RBX) changed: it
// loads a value of its own into the register and then runs the key callback,
// which saves and restores that value as it should.
#include "kivcam/interface.h"

#if defined(_WIN32)
#define CLOBBER_SYMBOL
#else
#define CLOBBER_SYMBOL __attribute__((visibility("hidden")))
#endif

extern "C" CLOBBER_SYMBOL void KIV_CDECL clobberingKeyDown(std::int32_t key);
#define KIV_FAULT_KEY_DOWN clobberingKeyDown
#include "small_camera.h"

extern "C" CLOBBER_SYMBOL void KIV_CDECL smallKeyDown(std::int32_t key) {
  small::keyDown(key);
}

#if defined(__i386__)
asm(R"(
  .text
  .globl _clobberingKeyDown
_clobberingKeyDown:
  movl $0x0BADF00D, %ebx
  jmp _smallKeyDown
)");
#else
asm(R"(
  .text
  .globl clobberingKeyDown
  .hidden clobberingKeyDown
clobberingKeyDown:
  movabsq $0x0BADF00D0BADF00D, %rbx
  jmp smallKeyDown
)");
#endif
