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
  auto fn = service<kSlotNewInstance>();
  return fn != nullptr ? fn(hostReferenceNumber) : nullptr;
}

std::int32_t HostRegisterType(std::int32_t handle, FourCC classCode, FourCC typeCode) {
  auto fn = service<kSlotRegisterType>();
  return fn != nullptr ? fn(handle, classCode, typeCode) : 0;
}

std::int32_t HostFileOpen(FileRequest* request) {
  auto fn = service<kSlotFileOpen>();
  return fn != nullptr ? fn(request) : 0;
}

std::int32_t HostFileClose(FileRequest* request) {
  auto fn = service<kSlotFileClose>();
  return fn != nullptr ? fn(request) : 0;
}

std::int32_t HostFileProcess(CallerContext* context, FileRequest* request) {
  auto fn = service<kSlotFileProcess>();
  if (fn == nullptr) return 0;
  if (context != nullptr) return fn(context, request);
  CallerContext defaultContext = {{0, hostReferenceNumber, 0, 0, 0}};
  return fn(&defaultContext, request);
}

std::int32_t HostReadInteger(std::int32_t* destination, ReaderHandle reader) {
  auto fn = service<kSlotReadInteger>();
  return fn != nullptr ? fn(destination, reader) : 0;
}

std::int32_t HostReadReal(double* destination, ReaderHandle reader) {
  auto fn = service<kSlotReadReal>();
  return fn != nullptr ? fn(destination, reader) : 0;
}

std::int32_t HostReadText(char* destination, std::int32_t length, ReaderHandle reader) {
  auto fn = service<kSlotReadText>();
  return fn != nullptr ? fn(destination, length, reader) : 0;
}

std::int32_t HostGetObject(ObjectRef* ref) {
  auto fn = service<kSlotGetObject>();
  return fn != nullptr ? fn(ref) : 0;
}

std::int32_t HostGetObjectAngle(ObjectRef* ref, float* degrees) {
  auto fn = service<kSlotGetObjectAngle>();
  return fn != nullptr ? fn(ref, degrees) : 0;
}

std::int32_t HostGetObjectName(ObjectRef* ref, char* destination, std::int32_t length) {
  auto fn = service<kSlotGetObjectName>();
  return fn != nullptr ? fn(ref, destination, length) : 0;
}

double HostAdjust(float value) {
  auto fn = service<kSlotAdjust>();
  return fn != nullptr ? fn(value) : 0.0;
}

Vec3 HostCombine(const Vec3* base, const Vec3* offset) {
  auto fn = service<kSlotCombine>();
  return fn != nullptr ? fn(base, offset) : Vec3{0.0, 0.0, 0.0};
}

std::int32_t HostFallback(FourCC code) {
  auto fn = service<kSlotFallback>();
  return fn != nullptr ? fn(code) : 0;
}

FourCC HostActiveType() {
  auto fn = service<kSlotActiveType>();
  return fn != nullptr ? fn() : 0;
}

std::int32_t HostApplyView(float scaled, float viewAngle, std::int32_t reserved) {
  auto fn = service<kSlotApplyView>();
  return fn != nullptr ? fn(scaled, viewAngle, reserved) : 0;
}

}  // namespace kiv
