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

#include "host/module/module_loader.h"
#include "host/module/stand_in_host.h"

namespace kivbench {

// Names of a generated table: short ones ("7 object", digits first so that
// names differ in their first bytes), or 47-byte ones that share a 40-byte
// prefix and differ only in their last 7 bytes.
enum class NameShape { kShort, kLongSharedPrefix };
std::string rigName(int i, NameShape shape);
const char* shapeText(NameShape shape);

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
  ~FrameRig();

  // Times hit (on the last entry) or miss frames: best of rounds of calls each.
  FrameFigures measure(bool hit, int rounds, int calls);

  // One frame through the module with the trivial services; its answer.
  std::int32_t frameWithTrivialServices(bool hit);

 private:
  FrameRig() = default;
  void selectObject(bool hit);

  std::unique_ptr<kivhost::Plugin> plugin_;
  int entries_ = 0;
  NameShape shape_ = NameShape::kShort;
};

}  // namespace kivbench

#endif  // KIVCAM_BENCH_FRAME_RIG_H
