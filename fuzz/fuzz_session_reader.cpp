// Arbitrary bytes as a session file for `run`: the session reader must never
// fail, every fault must have a place, and a replayable session's steps must
// be what the steps' kinds allow.
#include <cstdint>
#include <string>

#include "fuzz_support.h"
#include "host/run/session.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using kivfuzz::require;
  const std::string text(reinterpret_cast<const char*>(data), size);
  const kivhost::Session session = kivhost::parseSession(text, "session.txt");
  bool errors = false;
  for (const kivhost::Diagnostic& d : session.diagnostics) {
    require(d.line >= 1 && d.column >= 1, "a session fault without a place");
    errors = errors || d.severity == kivhost::Severity::kError;
  }
  require(session.replayable() == !errors, "replayable disagrees with the faults");
  std::int64_t lastLine = 0;
  for (const kivhost::SessionStep& step : session.steps) {
    require(step.line >= lastLine, "steps out of file order");
    lastLine = step.line;
  }
  return 0;
}
