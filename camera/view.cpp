// The placement callback and the view-angle keys, which share angleOffset.
#include <cmath>
#include <cstdint>

#include "camera/name_key.h"
#include "camera/position_table.h"
#include "plugin/camera_callbacks.h"
#include "plugin/host_services.h"

namespace kiv {
namespace {

// Degrees to radians (kDegreesToRadians, 0.017453292222222222). Set before any
// export runs.
const double degToRad = kDegreesToRadians;

// Degrees added to every object's angle; turned by the keys, never reset,
// bounded or wrapped.
double angleOffset = 0.0;

// k: |z| truncated toward zero to a signed 32-bit integer. That conversion is
// defined only for |z| < 2^31; beyond it k saturates at 2147483647, and a z that
// is not a number gives 0. Either way the divisor k + 2.0 stays at least 2.
// Within range, |z| truncated is z truncated without its sign: computed so in
// SSE registers (the 32-bit build otherwise takes |z| through the x87 unit
// and memory, on the way to the view's divisor).
std::int32_t truncatedMagnitude(double z) {
  if (__builtin_expect(!(z > -2147483648.0 && z < 2147483648.0), 0)) {
    return std::isnan(z) ? 0 : INT32_MAX;
  }
  const std::int32_t truncated = static_cast<std::int32_t>(z);
  return truncated < 0 ? -truncated : truncated;
}

}  // namespace

std::int32_t KIV_CDECL CamComputeFrame(std::int32_t /*ignored*/, const Vec3* base,
                                       const Vec3* reference, Vec3* position) {
  ObjectRef ref = {};
  float objectAngle = 0.0f;
  char objectName[kObjectNameSize] = {};
  HostGetObject(&ref);
  HostGetObjectAngle(&ref, &objectAngle);
  HostGetObjectName(&ref, objectName, static_cast<std::int32_t>(kObjectNameSize));

  // The name is hashed as it is read from the host's buffer, a byte at a time
  // where a wider load would wait for the host's stores (name_key.h); the
  // 64-bit build compares a copy made on the way, the 32-bit build the
  // buffer itself.
#if KIVCAM_COPY_FRESH_NAME
  alignas(8) char nameCopy[kObjectNameSize];
  const std::uint64_t hash = hashFreshName(objectName, nameCopy);
  const std::int32_t index = FindPosition(nameCopy, hash);
#else
  const std::int32_t index = FindPosition(objectName, hashFreshName(objectName));
#endif
  if (index < 0) return HostFallback(kFallbackCamera);
  const PositionEntry& entry = positionAt(index);

  // Copies taken after the lookup: base itself never reaches a host service,
  // and the sums below use reference as it was before *position is written
  // (the host may pass one vector as both). Of reference only x and y are
  // read: reference.z is never touched, in any build, so no whole-vector copy
  // (which an unoptimised build loads in full).
  const Vec3 ownBase = *base;
  const double referenceX = reference->x;
  const double referenceY = reference->y;
  Vec3 offset;
  offset.x = HostAdjust(static_cast<float>(referenceX + entry.x));
  offset.y = HostAdjust(static_cast<float>(referenceY + entry.y));
  offset.z = entry.z;
  // Read back a double at a time: a host stores the Vec3 it returns so, and one
  // wide load across two of those stores (which the compiler would otherwise
  // make of the copy) waits until they are written, as no store-to-load
  // forwarding can serve it. volatile keeps the three loads apart.
  const Vec3 combined = HostCombine(&ownBase, &offset);
  const volatile Vec3& returned = combined;
  position->x = returned.x;
  position->y = returned.y;
  position->z = returned.z;

  const double viewAngle = (static_cast<double>(objectAngle) + angleOffset) * degToRad;
  const std::int32_t k = truncatedMagnitude(entry.z);
  // Read through the address after *position is written, on purpose.
  const double scaled = reference->x / (k + 2.0);
  return HostApplyView(static_cast<float>(scaled), static_cast<float>(viewAngle), 0);
}

void KIV_CDECL CamKeyDown(std::int32_t key) {
  if (HostActiveType() != kTypeKivCam) return;
  if (key == kKeyTurnLeft) {
    angleOffset -= 1.0;
  } else if (key == kKeyTurnRight) {
    angleOffset += 1.0;
  }
}

}  // namespace kiv
