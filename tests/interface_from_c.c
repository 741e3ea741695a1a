/* The host interface as a C11 program sees it: this file includes the
 * interface's headers as C (its build fails when they stop compiling as C,
 * their layout asserts included), stores C functions in pointers of the
 * interface's function types (a mismatched type is an error), and lists the numbers the headers
 * declare for the test to compare with C++'s (slot_test.cpp). */
#include "interface_from_c.h"

#include "kivcam/interface.h"

/* Every function type, assigned from a C function of exactly that type. */
static int32_t KIV_CDECL getVersion(void) {
  return kSdkVersion;
}
static int32_t KIV_CDECL queryZero(void) {
  return 0;
}
static FourCC KIV_CDECL activeType(void) {
  return kTypeKivCam;
}
static DLLGetSDKVersionFn const versionExport = getVersion;
static CamQueryZeroFn const queryZeroCallback = queryZero;
static HostActiveTypeFn const activeTypeService = activeType;

int interfaceFunctionTypesFromC(void) {
  return versionExport() == kSdkVersion && queryZeroCallback() == 0 &&
         activeTypeService() == kTypeKivCam;
}

const struct InterfaceNumber kInterfaceNumbersFromC[] = {KIV_INTERFACE_NUMBER_TABLE};
const size_t kInterfaceNumberCountFromC =
    sizeof kInterfaceNumbersFromC / sizeof kInterfaceNumbersFromC[0];
