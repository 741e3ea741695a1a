// Arbitrary bytes as "modules\KivCam.txt": the host's reader parses them and
// hands the entries to the module, its table emptied as at load; then names are looked up through
// CamComputeFrame and every answer is compared with a model of the table built
// from the same parse. Aborts on the first disagreement.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "host/config/config_syntax.h"
#include "host/config/entry_reader.h"

namespace {

using kiv::Vec3;
using kivfuzz::require;
using kivfuzz::sameReal;

// The camera's table as its intake should leave it.
struct ModelEntry {
  char name[kiv::kObjectNameSize];
  double x, y, z;
};

// The most entries an input may ask for: larger tables are covered by the test
// suite and the benchmarks; here every record the file lacks costs four failing
// reads, each with the host's diagnostic, and the run would slow to a crawl.
// This is still far more than the 32 entries the lookup tests at a time.
constexpr std::int32_t kMaxModelCount = 1 << 10;
// Above this the camera refuses the room: more than a 32-bit module can address.
constexpr std::int32_t kMaxCount = kiv::kMaxPositionCount;

struct Model {
  std::vector<ModelEntry> entries;  // size() is the count
  bool tooLarge = false;            // the input asks for more than kMaxModelCount

  void resize(std::int32_t count) {
    if (count <= 0 || count > kMaxCount) {
      entries.clear();
    } else if (count > kMaxModelCount) {
      tooLarge = true;
    } else {
      entries.resize(static_cast<std::size_t>(count), ModelEntry{});
    }
  }

  // "num_" sets the count (a failed read keeps it); "posi" fills count records
  // of a text and three reals, a failed read leaving the field as it was; any
  // other keyword is declined.
  void take(const kivhost::ConfigEntry& entry, const std::string& file) {
    kivhost::EntryReader reader(entry, file, nullptr);
    if (entry.keyword == kiv::kKeywordCount) {
      std::int32_t count = static_cast<std::int32_t>(entries.size());
      reader.readInteger(&count);
      resize(count);
    } else if (entry.keyword == kiv::kKeywordPositions) {
      for (ModelEntry& e : entries) {
        reader.readText(e.name, static_cast<std::int32_t>(kiv::kObjectNameSize));
        reader.readReal(&e.x);
        reader.readReal(&e.y);
        reader.readReal(&e.z);
      }
    }
  }

  // The first entry of exactly that name, or -1.
  int find(const std::string& name) const {
    for (std::size_t i = 0; i < entries.size(); ++i) {
      const char* stored = entries[i].name;
      if (std::strlen(stored) == name.size() &&
          std::memcmp(stored, name.data(), name.size()) == 0) {
        return static_cast<int>(i);
      }
    }
    return -1;
  }
};

std::string nameOf(const ModelEntry& e) {
  return std::string(e.name, strnlen(e.name, sizeof e.name));
}

const Vec3 kBase = {1.0, 2.0, 3.0};
const Vec3 kReference = {0.5, -0.25, 9.0};

// Views the object the host now holds and compares the outcome with entry
// expected (or the fallback when it is -1).
void checkFrame(kivhost::StandInHost& host, const Model& model, int expected,
                const std::string& what) {
  host.clearRecords();
  Vec3 position = {7.0, 7.0, 7.0};
  const std::int32_t answer = host.computeFrame(&kBase, &kReference, &position).answer;
  const auto adjust = host.callsTo(kiv::kSlotAdjust);
  const auto combine = host.callsTo(kiv::kSlotCombine);
  if (expected < 0) {
    require(answer == kivhost::kFallbackAnswer && adjust.empty() && position.x == 7.0,
            what + ": expected the fallback");
    return;
  }
  const ModelEntry& e = model.entries[static_cast<std::size_t>(expected)];
  require(answer == 1 && adjust.size() == 2 && combine.size() == 1,
          what + ": expected a placement at entry " + std::to_string(expected));
  require(sameReal(adjust[0].reals[0], static_cast<float>(kReference.x + e.x)),
          what + ": HostAdjust's x is not that of entry " + std::to_string(expected));
  require(sameReal(adjust[1].reals[0], static_cast<float>(kReference.y + e.y)),
          what + ": HostAdjust's y is not that of entry " + std::to_string(expected));
  require(sameReal(combine[0].vectors[1].z, e.z),
          what + ": the offset's z is not that of entry " + std::to_string(expected));
}

void lookUp(kivhost::StandInHost& host, const Model& model, const std::string& name) {
  std::string shown = name.substr(0, 40);
  host.setObject(name, 0.0f);
  checkFrame(host, model, model.find(name.substr(0, kiv::kObjectNameSize - 1)),
             "lookup of '" + shown + "'");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const std::string file = "modules\\KivCam.txt";

  Model model;
  kivhost::ConfigParser parser(text, file, nullptr);
  kivhost::ConfigEntry entry;
  while (parser.next(&entry)) {
    model.take(entry, file);
    if (model.tooLarge) return -1;  // not added to the corpus
  }

  kivhost::StandInHost host;
  kivfuzz::resetModule(host);
  host.setRecording(false);  // a hostile count would make millions of records
  if (!text.empty()) host.addFile(file, text);
  require(host.initModule(kivfuzz::module(), 7) == 1, "DLLInit answers 1");
  host.setRecording(true);

  // Every distinct name of the model, a name one byte longer and one byte
  // shorter, and the empty name (which the zeroed entries bear).
  std::vector<std::string> names = {""};
  for (std::size_t i = 0; i < model.entries.size() && names.size() < 64; ++i) {
    const std::string name = nameOf(model.entries[i]);
    names.push_back(name);
    names.push_back(name + "x");
    if (!name.empty()) names.push_back(name.substr(0, name.size() - 1));
  }
  for (const std::string& name : names) lookUp(host, model, name);

  // A host that leaves the name unterminated: 48 bytes that begin with an
  // entry's name can never equal a stored name of at most 47.
  kivhost::ViewedObject& object = host.object();
  std::memset(object.name, 'x', sizeof object.name);
  if (!model.entries.empty()) {
    const std::string first = nameOf(model.entries.back());
    std::memcpy(object.name, first.data(), first.size());
    for (char& c : object.name) c = c == '\0' ? 'x' : c;
  }
  object.terminated = false;
  checkFrame(host, model, -1, "an unterminated 48-byte name");
  return 0;
}
