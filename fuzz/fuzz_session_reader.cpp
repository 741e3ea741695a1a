// Arbitrary bytes as a session file for `run`: the session reader must never
// fail, every fault must have a place, and a replayable session's steps must
// be what the steps' kinds allow. The same bytes fed in pieces (of a size the
// first byte picks) must read as the whole text does.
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
  const std::size_t piece = size > 0 ? data[0] % 16 + 1 : 1;
  kivhost::SessionReader reader("session.txt");
  for (std::size_t at = 0; at < text.size(); at += piece) reader.feed(text.substr(at, piece));
  const kivhost::Session pieces = reader.finish();
  require(pieces.steps.size() == session.steps.size(), "pieces make other steps");
  require(pieces.diagnostics.size() == session.diagnostics.size(), "pieces make other findings");
  for (std::size_t i = 0; i < pieces.diagnostics.size(); ++i) {
    require(kivhost::formatDiagnostic(pieces.diagnostics[i]) ==
                kivhost::formatDiagnostic(session.diagnostics[i]),
            "pieces make another finding");
  }
  for (std::size_t i = 0; i < pieces.steps.size(); ++i) {
    const kivhost::SessionStep a = pieces.steps[i];
    const kivhost::SessionStep b = session.steps[i];
    require(a.line == b.line && a.column == b.column && a.kind == b.kind && a.object == b.object,
            "pieces make another step");
  }
  return 0;
}
