// Arbitrary bytes in every text of the JSON writers (a document of keys and
// values cut from the input, and run's frame lines with the bytes as the
// object's name): writing never throws, and what is written is UTF-8 that
// reads back.
#include <cstdint>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "host/report/json_output.h"
#include "host/run/frame_output.h"
#include "host/text/text_format.h"
#include "host/text/utf8_text.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using kivfuzz::require;
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  // Pieces cut at each NUL: keys and values alike.
  const std::vector<std::string> pieces = kivhost::splitAt(bytes, '\0');
  nlohmann::json document = nlohmann::json::object();
  nlohmann::json list = nlohmann::json::array();
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    list.push_back(pieces[i]);
    if (i + 1 < pieces.size()) document[pieces[i]] = {{"text", pieces[i + 1]}, {"n", i}};
  }
  document["list"] = list;
  const std::string text = kivhost::jsonText(document, (size & 1) != 0 ? 2 : -1);
  require(kivhost::isUtf8(text), "JSON text is not UTF-8");
  require(!nlohmann::json::parse(text, nullptr, false).is_discarded(), "JSON text unreadable");

  kivhost::ReplayedStep step;
  step.step.kind = kivhost::SessionStep::Kind::kView;
  step.step.object = bytes;
  step.frame.object = bytes;
  kivhost::ReplayedSteps replayed;
  replayed.push_back(step);
  std::ostringstream lines;
  kivhost::writeFrameJsonLines(lines, replayed);
  require(kivhost::isUtf8(lines.str()), "frame line is not UTF-8");
  require(!nlohmann::json::parse(lines.str(), nullptr, false).is_discarded(),
          "frame line unreadable");
  return 0;
}
