// The calling convention and the export macro of the host interface.
//
// Every export, callback and host service crosses the boundary in the
// platform's C calling convention (cdecl on 32-bit Windows). A mismatch corrupts
// the stack silently, so KIV_CDECL is the only place that says it: every
// function type and definition that crosses the boundary MUST carry it.
#ifndef KIVCAM_KIVCAM_ABI_H
#define KIVCAM_KIVCAM_ABI_H

#if defined(_WIN32)
#define KIV_CDECL __cdecl
#else
#define KIV_CDECL
#endif

// Marks a function the module exports by name, undecorated. The host finds the
// five exports by their exact names; KivCam's .def file also fixes that list, so
// its DLL exports nothing else. Test modules use the same macro.
#if defined(_WIN32)
#define KIV_EXPORT extern "C" __declspec(dllexport)
#else
#define KIV_EXPORT extern "C" __attribute__((visibility("default")))
#endif

#endif  // KIVCAM_KIVCAM_ABI_H
