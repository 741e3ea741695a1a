// What a C translation unit sees of the host interface (interface_from_c.c):
// one named number for every record size and offset, code, slot and constant
// it declares, for a test to compare with what C++ sees of the same headers.
#ifndef KIVCAM_TESTS_INTERFACE_FROM_C_H
#define KIVCAM_TESTS_INTERFACE_FROM_C_H

#include <stddef.h>

// The numbers, as X(EXPRESSION) and in both languages' spelling: the records'
// sizes and some offsets, the codes, the sizes and constants, every slot.
#define KIV_INTERFACE_NUMBERS(X)      \
  X(sizeof(Vec3))                     \
  X(offsetof(Vec3, z))                \
  X(sizeof(PluginInfo))               \
  X(offsetof(PluginInfo, contact))    \
  X(offsetof(PluginInfo, infoNumber)) \
  X(sizeof(FileRequest))              \
  X(offsetof(FileRequest, mode))      \
  X(sizeof(CallerContext))            \
  X(sizeof(ObjectRef))                \
  X(sizeof(GenericFunction))          \
  X(sizeof(ReaderHandle))             \
  X(sizeof(FourCC))                   \
  X(kInfoTextSize)                    \
  X(kFileNameSize)                    \
  X(kFileModeSize)                    \
  X(kObjectNameSize)                  \
  X(kClassCamera)                     \
  X(kTypeKivCam)                      \
  X(kKeywordCount)                    \
  X(kKeywordPositions)                \
  X(kFallbackCamera)                  \
  X(kSdkVersion)                      \
  X(kKeyTurnLeft)                     \
  X(kKeyTurnRight)                    \
  X(kPositionEntryBytes)              \
  X(kMaxPositionCount)                \
  X(kHostServiceCount)                \
  X(kCallbackSlotCount)               \
  X(kModuleExportCount)

// The table's entries: each number's text and its value, every slot and export
// place included.
#define KIV_NUMBER(expression) {#expression, (unsigned long long)(expression)},
#define KIV_SERVICE_NUMBER(slot, name, result, parameters) KIV_NUMBER(kSlot##name)
#define KIV_CALLBACK_NUMBER(slot, name, result, parameters) KIV_NUMBER(kCallback##name)
#define KIV_EXPORT_NUMBER(name, result, parameters) KIV_NUMBER(kExport##name)
#define KIV_INTERFACE_NUMBER_TABLE          \
  KIV_INTERFACE_NUMBERS(KIV_NUMBER)         \
  KIV_HOST_SERVICES(KIV_SERVICE_NUMBER)     \
  KIV_CAMERA_CALLBACKS(KIV_CALLBACK_NUMBER) \
  KIV_MODULE_EXPORTS(KIV_EXPORT_NUMBER)

#if defined(__cplusplus)
extern "C" {
#endif

struct InterfaceNumber {
  const char* name;
  unsigned long long value;
};

// Every number the interface's headers give a C program, and how many.
extern const struct InterfaceNumber kInterfaceNumbersFromC[];
extern const size_t kInterfaceNumberCountFromC;

// 1 when C functions called through the interface's function types answered
// what they were written to answer.
int interfaceFunctionTypesFromC(void);

#if defined(__cplusplus)
}
#endif

#endif  // KIVCAM_TESTS_INTERFACE_FROM_C_H
