// A module whose DLLInit is __stdcall, as a function declared WINAPI is: it
// removes its own 12 bytes of arguments, which a cdecl caller removes again.
// Its export is still named DLLInit: stdcall_export.def exports the function's
// symbol, _DLLInit@12, and the link drops the @12.
//
// The interface declares DLLInit cdecl, and a definition of another convention
// under that name does not compile: the faulty one is defined under a name of
// its own, bound to the symbol a __stdcall DLLInit has.
#include <cstdint>

#include "kivcam/interface.h"

extern "C" std::int32_t __stdcall stdcallInit(kiv::GenericFunction* callbacks,
                                              kiv::PluginInfo* info,
                                              std::int32_t handle) __asm__("_DLLInit@12");

#define KIV_FAULT_INIT_DEFINITION extern "C" std::int32_t __stdcall stdcallInit
#include "small_camera.h"
