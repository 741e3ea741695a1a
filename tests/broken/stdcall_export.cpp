// A module whose DLLInit is __stdcall, as a function declared WINAPI is: it
// removes its own 12 bytes of arguments, which a cdecl caller removes again.
// Its export is still named DLLInit (the link drops the @12).
#define KIV_FAULT_INIT_CONVENTION __stdcall
#include "small_camera.h"
