// The calling convention and the export macro of the host interface.
//
// The interface's headers compile as C (C11) as well as C++17, as a host
// written in C needs them: in C++ their names live in namespace kiv, in C at
// file scope. C gets the records, the function types, the slot lists and the
// numbers; the C++-only helpers (constexpr functions, templates, the name
// tables) sit in blocks marked for C++.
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
#if defined(__cplusplus)
#define KIV_EXTERN_C extern "C"
#else
#define KIV_EXTERN_C
#include <assert.h>  // static_assert, which C11 spells as a macro
#endif

// An interface type named from outside namespace kiv: KIV_NS PluginInfo is
// kiv::PluginInfo in C++ and PluginInfo in C.
#if defined(__cplusplus)
#define KIV_NS kiv::
#else
#define KIV_NS
#endif
#if defined(_WIN32)
#define KIV_EXPORT KIV_EXTERN_C __declspec(dllexport)
#else
#define KIV_EXPORT KIV_EXTERN_C __attribute__((visibility("default")))
#endif

#endif  // KIVCAM_KIVCAM_ABI_H
