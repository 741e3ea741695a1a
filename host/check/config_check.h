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

#include <cstdint>
#include <cstring>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "host/report/diagnostic.h"
#include "kivcam/interface.h"

namespace kivhost {

// One entry of the camera's table that a "posi" record wrote, as the camera
// ends up holding it.
struct CheckedEntry {
  char nameBytes[kiv::kObjectNameSize] = {};  // NUL-terminated, as the camera holds it
  double x = 0.0, y = 0.0, z = 0.0;
  std::int64_t line = 0;  // of the record's name
  std::int64_t column = 0;
  std::int64_t firstLineOfName = 0;  // a duplicate: the line of the entry that wins; else 0
  std::size_t length = 1;            // bytes of the name's token
  int posi = 0;                      // which "posi" entry wrote it, from 1
  bool named = false;                // a "posi" record wrote its name
  bool cut = false;                  // the name was longer than the 47 bytes kept
  // Bit a (0 x, 1 y, 2 z) set when the record read that coordinate; a read
  // that failed left what the entry held before.
  std::uint8_t coordinatesRead = 0;
  // The camera read it out of step with the records of the file's lines,
  // after a slip such as a name with blanks unquoted.
  bool outOfStep = false;
  // Bit a set when check warns that coordinate a lies far outside the spread
  // of the others (an outlier finding at this entry).
  std::uint8_t outlierAxes = 0;

  // The name as the camera compares it: at most 47 bytes, up to a NUL.
  std::string_view name() const { return {nameBytes, strnlen(nameBytes, sizeof nameBytes)}; }
};

// A table's entries, in blocks: a table of millions needs no one block of
// hundreds of megabytes, which a 32-bit process may not have free, and grows
// without moving what it holds.
using CheckedEntries = std::deque<CheckedEntry>;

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
