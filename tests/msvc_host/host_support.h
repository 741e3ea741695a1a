/* What the MSVC-ABI test host (msvc_host.c) stands on without a C runtime:
 * the kernel32 functions it calls, the memory and text helpers the compiler
 * and the host need, one output line at a time, and the expectations that
 * compare what crossed the boundary bit for bit. */
#ifndef KIVCAM_TESTS_MSVC_HOST_HOST_SUPPORT_H
#define KIVCAM_TESTS_MSVC_HOST_HOST_SUPPORT_H

typedef signed int int32;
typedef unsigned int uint32;
typedef unsigned long long uint64;
typedef uint32 fourcc;

/* ---- kernel32 --------------------------------------------------------------- */

#define WINAPI __stdcall
__declspec(dllimport) void* WINAPI LoadLibraryA(const char* name);
__declspec(dllimport) void* WINAPI GetProcAddress(void* module, const char* name);
__declspec(dllimport) int WINAPI FreeLibrary(void* module);
__declspec(dllimport) void* WINAPI GetStdHandle(uint32 which);
__declspec(dllimport) int WINAPI
    WriteFile(void* file, const void* data, uint32 size, uint32* written, void* overlapped);
__declspec(dllimport) char* WINAPI GetCommandLineA(void);
__declspec(dllimport) __declspec(noreturn) void WINAPI ExitProcess(uint32 code);
#define STD_OUTPUT_HANDLE ((uint32)-11)

/* ---- Memory and texts ----------------------------------------------------------- */

void* memset(void* to, int value, unsigned int size);
void* memcpy(void* to, const void* from, unsigned int size);
unsigned int textLength(const char* text);
int sameBytes(const void* a, const void* b, unsigned int size);

/* ---- Output: one line at a time on standard output --------------------------- */

void put(const char* text);
void putHex(uint64 value, int digits);
void putInt(int32 value);
void endLine(void);

/* ---- Expectations ------------------------------------------------------------- */

/* How many were checked, and how many failed: each failure prints a line. */
extern int expectations;
extern int failures;
/* What the expectations being checked have in common, said before each failure
 * ("with the x87 unit at 24-bit precision: "); empty when nothing. */
extern const char* failureContext;

/* Counts a failure and starts its line: "FAIL " and the context. */
void startFailure(void);
int expectInt(const char* what, int32 expected, int32 seen);
int expectTrue(const char* what, int condition);
uint64 doubleBits(double value);
uint32 floatBits(float value);
void expectDouble(const char* what, double expected, double seen);
void expectFloat(const char* what, float expected, float seen);
void expectText(const char* what, const char* expected, const char* seen, unsigned int room);

#endif /* KIVCAM_TESTS_MSVC_HOST_HOST_SUPPORT_H */
