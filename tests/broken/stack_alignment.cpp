// A module whose key callback assumes a 16-byte aligned stack at its call, as
// code built for the i386 System V ABI does: it keeps an SSE value in a stack
// slot that it addresses with movaps and does not realign. Called on a stack
// aligned to 4 bytes only, as a host built with Microsoft's compiler may call
// it, the movaps faults. (mingw-w64's GCC never emits that for a stack slot,
// so the callback's frame is written out here.)
#include "kivcam/interface.h"

extern "C" void KIV_CDECL keyDownWithAlignedSlot(std::int32_t key);
#define KIV_FAULT_KEY_DOWN keyDownWithAlignedSlot
#include "small_camera.h"

extern "C" void KIV_CDECL smallKeyDown(std::int32_t key) {
  small::keyDown(key);
}

// At the entry ESP is 12 bytes past a 16-byte boundary when the caller's was
// aligned; 28 bytes down it is aligned again, and the slot at (%esp) too.
asm(R"(
  .text
  .globl _keyDownWithAlignedSlot
_keyDownWithAlignedSlot:
  subl $28, %esp
  xorps %xmm0, %xmm0
  movaps %xmm0, (%esp)
  movl 32(%esp), %eax
  movl %eax, (%esp)
  call _smallKeyDown
  addl $28, %esp
  ret
)");
