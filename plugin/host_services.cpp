// The wrappers of the host's services: the module's only way to the host.
#include "plugin/host_services.h"

namespace kiv {
namespace {

// The module's own copy of the host's table and the number the host knows it
// by; both zero until DLLInitPrivate, kept until unload.
GenericFunction hostServices[kHostServiceCount] = {};
std::int32_t hostReferenceNumber = 0;

// The one place where a slot becomes a typed function, of the type the slot
// table gives it; empty slots give null.
template <int Slot>
ServiceType<Slot> service() {
  return reinterpret_cast<ServiceType<Slot>>(hostServices[Slot]);
}

// Calls the service at Slot; over an empty slot calls nothing and answers the
// result type's zero (null, 0, 0.0, a Vec3 of zeros).
template <int Slot, typename... Args>
auto callHost(Args... args) {
  const auto fn = service<Slot>();
  using Result = decltype(fn(args...));
  return fn != nullptr ? fn(args...) : Result{};
}

}  // namespace

void storeHostServices(const GenericFunction* services, std::int32_t referenceNumber) {
  for (int slot = 0; slot < kHostServiceCount; ++slot) {
    hostServices[slot] = services != nullptr ? services[slot] : nullptr;
  }
  hostReferenceNumber = referenceNumber;
}

std::int32_t referenceNumber() {
  return hostReferenceNumber;
}

void* HostNewInstance() {
  return callHost<kSlotNewInstance>(hostReferenceNumber);
}

std::int32_t HostRegisterType(std::int32_t handle, FourCC classCode, FourCC typeCode) {
  return callHost<kSlotRegisterType>(handle, classCode, typeCode);
}

std::int32_t HostFileOpen(FileRequest* request) {
  return callHost<kSlotFileOpen>(request);
}

std::int32_t HostFileClose(FileRequest* request) {
  return callHost<kSlotFileClose>(request);
}

std::int32_t HostFileProcess(CallerContext* context, FileRequest* request) {
  if (context != nullptr) return callHost<kSlotFileProcess>(context, request);
  CallerContext defaultContext = {{0, hostReferenceNumber, 0, 0, 0}};
  return callHost<kSlotFileProcess>(&defaultContext, request);
}

std::int32_t HostReadInteger(std::int32_t* destination, ReaderHandle reader) {
  return callHost<kSlotReadInteger>(destination, reader);
}

std::int32_t HostReadReal(double* destination, ReaderHandle reader) {
  return callHost<kSlotReadReal>(destination, reader);
}

std::int32_t HostReadText(char* destination, std::int32_t length, ReaderHandle reader) {
  return callHost<kSlotReadText>(destination, length, reader);
}

std::int32_t HostGetObject(ObjectRef* ref) {
  return callHost<kSlotGetObject>(ref);
}

std::int32_t HostGetObjectAngle(ObjectRef* ref, float* degrees) {
  return callHost<kSlotGetObjectAngle>(ref, degrees);
}

std::int32_t HostGetObjectName(ObjectRef* ref, char* destination, std::int32_t length) {
  return callHost<kSlotGetObjectName>(ref, destination, length);
}

double HostAdjust(float value) {
  return callHost<kSlotAdjust>(value);
}

Vec3 HostCombine(const Vec3* base, const Vec3* offset) {
  return callHost<kSlotCombine>(base, offset);
}

std::int32_t HostFallback(FourCC code) {
  return callHost<kSlotFallback>(code);
}

FourCC HostActiveType() {
  return callHost<kSlotActiveType>();
}

std::int32_t HostApplyView(float scaled, float viewAngle, std::int32_t reserved) {
  return callHost<kSlotApplyView>(scaled, viewAngle, reserved);
}

}  // namespace kiv
