// CamComputeFrame per call, beside its floor: the same host service calls, in
// the same order and with the same arguments, made by a plain loop without the
// plug-in. Two sets of services are measured in the same run: trivial ones
// (each does only what the contract needs: store the reference, the angle and
// the name, widen, add the vectors, answer), the cheapest a real host could
// have; and the stand-in host's, with its recording off.
//
// Shared by the Google Benchmark program and by kivcam-frame-bench, the plain
// program that measures the Win32 module under Wine.
#ifndef KIVCAM_BENCH_FRAME_RIG_H
#define KIVCAM_BENCH_FRAME_RIG_H

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "host/module/module_loader.h"
#include "host/module/stand_in_host.h"

namespace kivbench {

// Names of a generated table: short ones ("7 object", digits first so that
// names differ in their first bytes), or 47-byte ones that share a 40-byte
// prefix and differ only in their last 7 bytes.
enum class NameShape { kShort, kLongSharedPrefix };
std::string rigName(int i, NameShape shape);
const char* shapeText(NameShape shape);

// How the trivial services' HostGetObjectName writes the name into the
// caller's buffer: with one copy of the name (wide stores, as memcpy makes) and
// its NUL, or a byte at a time and NULs up to the buffer's end, as a strncpy
// loop does. The module's reads of a name just written must be fast after
// either.
enum class HostStyle { kWideCopy, kByteStores };
const char* styleText(HostStyle style);

// The module built beside the program with its name hash's seed fixed
// (bin/fixed-seed/), against which the floods below are built.
std::string fixedSeedModulePath();

// Tables of names built against that seed (tests/fixtures/colliding_names.h),
// all of at most 7 bytes: names of random hashes, names that all share one key,
// and names whose keys lie on consecutive homes of the index in table order
// (one run of taken places as long as the table).
enum class Flood { kRandomNames, kOneKey, kConsecutiveHomes };
const char* floodText(Flood flood);
// entries names of that kind, and in *missName one more of the same kind that
// is not among them (for consecutive homes, one whose home is the run's first).
std::vector<std::string> floodNames(Flood flood, int entries, std::string* missName);

struct FrameTimes {
  double floorNs = 0;  // the service calls alone
  double frameNs = 0;  // CamComputeFrame through the module
  double ratio() const { return frameNs / floorNs; }
};

struct FrameFigures {
  FrameTimes trivial;  // against the trivial services
  FrameTimes host;     // against the stand-in host's services
};

// A module loaded afresh with a table of `entries` generated names, taken in
// through the module's own keyword callback from reader services that hand out
// prepared values (no file is parsed).
class FrameRig {
 public:
  // Loads the module at path; null (with *error set) when it cannot.
  static std::unique_ptr<FrameRig> create(const std::string& modulePath, int entries,
                                          NameShape shape, std::string* error);
  // The same with a table of these names (at most 47 bytes each); a hit is on
  // the last of them, a miss on missName, which none of them may be.
  static std::unique_ptr<FrameRig> create(const std::string& modulePath,
                                          std::vector<std::string> names,
                                          const std::string& missName, std::string* error);
  ~FrameRig();

  // Times hit (on the last entry) or miss frames: best of rounds of calls each,
  // the trivial services writing the name in the given style (the stand-in
  // host's are its own).
  FrameFigures measure(bool hit, int rounds, int calls, HostStyle style = HostStyle::kWideCopy);

  // One frame through the module with the trivial services; its answer. They
  // write the name as the last useHostStyle said (at once, unless told).
  std::int32_t frameWithTrivialServices(bool hit);
  void useHostStyle(HostStyle style);

 private:
  FrameRig() = default;
  void selectObject(bool hit);

  std::unique_ptr<kivhost::Plugin> plugin_;
  std::string hitName_;
  std::string missName_;
};

}  // namespace kivbench

#endif  // KIVCAM_BENCH_FRAME_RIG_H
