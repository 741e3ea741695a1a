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
#ifndef KIVCAM_HOST_CONFIG_CHECK_H
#define KIVCAM_HOST_CONFIG_CHECK_H

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "host/core/config_reader.h"

namespace kivhost {

// One entry of the camera's table that a "posi" record wrote, as the camera
// ends up holding it.
struct CheckedEntry {
  std::string name;  // at most 47 bytes, as the camera compares it
  double x = 0.0, y = 0.0, z = 0.0;
  std::int64_t line = 0;  // of the record's name
  std::int64_t column = 0;
  bool cut = false;                  // the name was longer than the 47 bytes kept
  std::int64_t firstLineOfName = 0;  // a duplicate: the line of the entry that wins; else 0
};

struct ConfigCheck {
  std::string file;
  std::vector<Diagnostic> diagnostics;  // in file order (line, then column)
  int errors = 0;
  int warnings = 0;
  std::int32_t tableEntries = 0;  // the camera's table count after the file
  std::int32_t namedEntries = 0;  // those of its entries that hold a name
  bool beyondDll = false;  // more entries than the 32-bit module can count on having room for
  // With withEntries: the table's first entries, those a record wrote, in
  // table order; the
  // tableEntries - entries.size() after them hold an empty name and zeros.
  std::vector<CheckedEntry> entries;
};

// Checks the whole text of a configuration file; fileName is what diagnostics
// name. Never fails: every problem is a diagnostic. The table's entries are
// kept in the result only when withEntries says so (they cost memory of the
// order of the file).
ConfigCheck checkConfiguration(std::string_view text, const std::string& fileName,
                               bool withEntries = false);

// Turns every warning into an error (--werror), marking its message so.
void warningsAsErrors(ConfigCheck* check);

// "FILE: 2 errors, 1 warning; the camera's table holds 3 entries, 2 named", or
// "FILE: no problems; ...".
std::string checkSummary(const ConfigCheck& check);

}  // namespace kivhost

#endif  // KIVCAM_HOST_CONFIG_CHECK_H
