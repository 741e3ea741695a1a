// The seed of the name hash (name_key.h), taken once as the module is loaded:
// before any export can run, so before any name is hashed.
//
// The module links no library beyond the C runtime and the system's own, so
// the seed is made of what the platform gives without one: the time-stamp
// counter, the system's counters and the process and thread ids, and the
// addresses of the stack and of the module (which the system places anew on
// each load); natively also the 16 random bytes the kernel hands every
// process. They are mixed so that every bit of each feeds every bit of the
// seed. The file itself does not change: the seed is made at load time.
#include "camera/name_key.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/auxv.h>
#include <unistd.h>
#endif

namespace kiv {
namespace {

// The finaliser of a well-known 64-bit generator: a bijection whose output
// bits each depend on every input bit.
std::uint64_t mix(std::uint64_t x) {
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9u;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBu;
  return x ^ (x >> 31);
}

// Each value folded into both lanes through the mix.
void fold(NameSeed& seed, std::uint64_t value) {
  seed.lanes[0] = mix(seed.lanes[0] ^ value);
  seed.lanes[1] = mix(seed.lanes[1] + value);
}

NameSeed initialSeed() {
#ifdef KIVCAM_FIXED_NAME_SEED
  // The value is made opaque, so that the compiler folds it into no hash and
  // the module's code is that of the module a host loads.
  NameSeed seed = kFixedNameSeed;
  asm volatile("" : "+m"(seed));
  return seed;
#else
  return takeLoadSeed();
#endif
}

}  // namespace

// Compiled for size: it runs once a load.
[[gnu::cold]] NameSeed takeLoadSeed() {
  NameSeed seed = {{0x6A09E667F3BCC908u, 0xBB67AE8584CAA73Bu}};
  int onTheStack = 0;
  fold(seed, __builtin_ia32_rdtsc());
  fold(seed, reinterpret_cast<std::uintptr_t>(&onTheStack));
  fold(seed, reinterpret_cast<std::uintptr_t>(&seed));
  fold(seed, reinterpret_cast<std::uintptr_t>(&nameSeed));
#ifdef _WIN32
  LARGE_INTEGER counter;
  QueryPerformanceCounter(&counter);
  fold(seed, static_cast<std::uint64_t>(counter.QuadPart));
  fold(seed, static_cast<std::uint64_t>(GetCurrentProcessId()) << 32 | GetCurrentThreadId());
  fold(seed, GetTickCount());
#else
  fold(seed, static_cast<std::uint64_t>(getpid()));
  // The kernel's value is the address of those bytes.
  const void* random = reinterpret_cast<const void*>(  // NOLINT(performance-no-int-to-ptr)
      getauxval(AT_RANDOM));
  if (random != nullptr) {
    std::uint64_t bytes[2];
    std::memcpy(bytes, random, sizeof bytes);
    fold(seed, bytes[0]);
    fold(seed, bytes[1]);
  }
#endif
  fold(seed, __builtin_ia32_rdtsc());
  return seed;
}

NameSeed nameSeed = initialSeed();

}  // namespace kiv
