// `kivcam-host check`: what is wrong with a configuration file, and what the
// camera will make of it.
//
// The file is split by the very parser and read by the very EntryReader that
// the stand-in host uses when it processes the file for a module; the camera's
// keyword intake is then replayed on that reader ("num_": one integer read;
// "posi": count records of a text of at most 48 bytes and three reals, in
// order; every other keyword declined, reading nothing), so every finding is
// about what the camera really reads.
//
// Errors are what the file cannot be parsed by, or what leaves a position
// unusable; warnings are what works but is likely a mistake.
#ifndef KIVCAM_HOST_CHECK_CONFIG_CHECK_H
#define KIVCAM_HOST_CHECK_CONFIG_CHECK_H

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "host/check/entry_blocks.h"
#include "host/report/diagnostic.h"
#include "kivcam/interface.h"

namespace kivhost {

// The bytes of a table's names, in blocks that never move, so that an entry
// holds where its name is: a table of a million names of a dozen bytes keeps
// a dozen megabytes of them, not the 48 bytes an entry the camera keeps.
// Names are only added: one written again is kept again, so the store holds
// at most the bytes of the names read, which are fewer than the file's.
class NameStore {
 public:
  // A lasting copy of name (at most 47 bytes); nullptr for an empty one.
  const char* keep(std::string_view name);

 private:
  static constexpr std::size_t kBlockBytes = std::size_t{64} << 10;
  std::vector<std::unique_ptr<char[]>> blocks_;
  std::size_t used_ = kBlockBytes;  // of the last block
};

// One entry of the camera's table that a "posi" record wrote, as the camera
// ends up holding it. Packed into 56 bytes, as a table of millions is held
// beside the module's own: places in 32 bits (no file kivcam-host reads has
// 4 GiB), the name in a NameStore.
struct CheckedEntry {
  CheckedEntry() : named(false), cut(false), outOfStep(false) {}

  double x = 0.0, y = 0.0, z = 0.0;
  // The name as the camera compares it: at most 47 bytes, up to a NUL; its
  // bytes in the NameStore of the table.
  const char* nameData = nullptr;
  std::uint32_t line = 0;  // of the record's name
  std::uint32_t column = 0;
  std::uint32_t firstLineOfName = 0;  // a duplicate: the line of the entry that wins; else 0
  std::uint32_t length = 1;           // bytes of the name's token
  std::int32_t posi = 0;              // which "posi" entry wrote it, from 1
  std::uint8_t nameSize = 0;
  // Bit a (0 x, 1 y, 2 z) set when the record read that coordinate; a read
  // that failed left what the entry held before.
  std::uint8_t coordinatesRead = 0;
  // Bit a set when check warns that coordinate a lies far outside the spread
  // of the others (an outlier finding at this entry).
  std::uint8_t outlierAxes = 0;
  bool named : 1;  // a "posi" record wrote its name
  bool cut : 1;    // the name was longer than the 47 bytes kept
  // The camera read it out of step with the records of the file's lines,
  // after a slip such as a name with blanks unquoted.
  bool outOfStep : 1;

  std::string_view name() const { return {nameData, nameSize}; }
  // The name as the camera stores it from bytes (NUL-terminated within
  // kiv::kObjectNameSize), its bytes kept in names.
  void setName(const char* bytes, NameStore* names) {
    setName(std::string_view(bytes, strnlen(bytes, kiv::kObjectNameSize - 1)), names);
  }
  // The same from a text's bytes: up to a NUL, at most 47 of them.
  void setName(std::string_view text, NameStore* names) {
    const std::string_view kept =
        text.substr(0, std::min(text.find('\0'), kiv::kObjectNameSize - 1));
    nameData = names->keep(kept);
    nameSize = static_cast<std::uint8_t>(kept.size());
  }
  // A place or a count of the file, as an entry holds it.
  static std::uint32_t narrow(std::int64_t value) {
    return value < 0 ? 0 : value > 0xFFFFFFFF ? 0xFFFFFFFFu : static_cast<std::uint32_t>(value);
  }
};

static_assert(sizeof(CheckedEntry) <= 56, "an entry of the table's mirror stays packed");

// A table's entries, in blocks of thousands (entry_blocks.h).
using CheckedEntries = EntryBlocks<CheckedEntry>;

struct ConfigCheck {
  std::string file;
  std::vector<Diagnostic> diagnostics;  // in file order (line, then column)
  std::int64_t errors = 0;              // all of them, kept or not
  std::int64_t warnings = 0;
  // Those a limit counted and did not keep: they come after every kept one.
  FindingsNotKept notKept;
  std::int32_t tableEntries = 0;   // the camera's table count after the file
  std::int32_t namedEntries = 0;   // those of its entries that hold a name
  std::int32_t distinctNames = 0;  // the names those hold, each once
  bool beyondDll = false;  // more entries than the 32-bit module can count on having room for
  // With withEntries: the table's first entries, those a record wrote, in
  // table order; the
  // tableEntries - entries.size() after them hold an empty name and zeros.
  CheckedEntries entries;
  std::shared_ptr<const NameStore> names;  // the bytes of entries' names
};

// Checks the whole text of a configuration file; fileName is what diagnostics
// name. Never fails: every problem is a diagnostic, kept as far as limit
// says and counted in any case. The table's entries are kept in the result
// only when withEntries says so (they cost memory of the order of the file).
ConfigCheck checkConfiguration(std::string_view text, const std::string& fileName,
                               bool withEntries = false, const FindingLimit& limit = {});

// Turns every warning into an error (--werror), marking its message so.
void warningsAsErrors(ConfigCheck* check);

// "FILE: 2 errors, 1 warning; the camera's table holds 3 entries, 2 named", or
// "FILE: no problems; ...", FILE as lineSafeText shows it.
std::string checkSummary(const ConfigCheck& check);
// The same without "FILE: ".
std::string checkCounts(const ConfigCheck& check);

}  // namespace kivhost

#endif  // KIVCAM_HOST_CHECK_CONFIG_CHECK_H
