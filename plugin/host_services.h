// Thin wrappers around the host's service table. The module keeps its own copy
// of the table (filled by DLLInitPrivate) and reaches the host only through
// these functions.
//
// A host MAY leave slots it does not offer empty (0), and a host that calls
// DLLInit before DLLInitPrivate leaves every slot empty: a wrapper over an empty
// slot calls nothing and answers 0 (a Vec3 of zeros for HostCombine).
#ifndef KIVCAM_PLUGIN_HOST_SERVICES_H
#define KIVCAM_PLUGIN_HOST_SERVICES_H

#include <cstdint>

#include "kivcam/interface.h"

namespace kiv {

// Copies the host's kHostServiceCount slots (or empties the copy when services
// is null) and keeps referenceNumber.
void storeHostServices(const GenericFunction* services, std::int32_t referenceNumber);
std::int32_t referenceNumber();

// Calls HostNewInstance with the stored reference number.
void* HostNewInstance();
std::int32_t HostRegisterType(std::int32_t handle, FourCC classCode, FourCC typeCode);
std::int32_t HostFileOpen(FileRequest* request);
std::int32_t HostFileClose(FileRequest* request);
// With a null context, passes a fresh default context {0, reference number, 0, 0, 0}.
std::int32_t HostFileProcess(CallerContext* context, FileRequest* request);
std::int32_t HostReadInteger(std::int32_t* destination, ReaderHandle reader);
std::int32_t HostReadReal(double* destination, ReaderHandle reader);
std::int32_t HostReadText(char* destination, std::int32_t length, ReaderHandle reader);
std::int32_t HostGetObject(ObjectRef* ref);
std::int32_t HostGetObjectAngle(ObjectRef* ref, float* degrees);
std::int32_t HostGetObjectName(ObjectRef* ref, char* destination, std::int32_t length);
double HostAdjust(float value);
Vec3 HostCombine(const Vec3* base, const Vec3* offset);
std::int32_t HostFallback(FourCC code);
FourCC HostActiveType();
std::int32_t HostApplyView(float scaled, float viewAngle, std::int32_t reserved);

}  // namespace kiv

#endif  // KIVCAM_PLUGIN_HOST_SERVICES_H
