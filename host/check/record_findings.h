// What the values of one "posi" record tell beyond what the reader reports: a
// name with blanks written without quotes ("Red Car"), and a coordinate that
// the camera cannot make a position or a view value of.
#ifndef KIVCAM_HOST_CHECK_RECORD_FINDINGS_H
#define KIVCAM_HOST_CHECK_RECORD_FINDINGS_H

#include <cstdint>
#include <optional>
#include <string>

#include "host/config/config_syntax.h"
#include "host/config/entry_reader.h"
#include "host/report/diagnostic.h"

namespace kivhost {

// Finds unquoted names followed on their line by words that are no numbers,
// and then by numbers. Keeps where the last run of such words ended without a
// number, so that a line is scanned once however many names it holds.
class UnquotedNameScan {
 public:
  // name: the value the reader gives next; the words after it are looked at
  // without reading them. record names the record in the message ("record 2").
  // The finding, placed on the name and the words, with the fix-it that
  // quotes them, and in *words how many words follow the name; none when the
  // words are not followed by a number.
  std::optional<Diagnostic> find(EntryReader& reader, const Token& name, const std::string& record,
                                 const std::string& file, std::size_t* words);

 private:
  // The line and end column of the last run of unquoted words after a name
  // that no number followed.
  std::int64_t runLine_ = 0;
  std::int64_t runEnd_ = 0;
};

// Whether a coordinate's value has no finding of coordinateFinding: finite,
// and for z (isZ) below 2^31 in magnitude.
bool coordinateIsPlain(double value, bool isZ);

// The finding for a coordinate value, read at token, of the entry named name
// (as the camera holds it): not a number, infinite, or a z whose magnitude the
// view value cannot take. axis is "x", "y" or "z".
std::optional<Diagnostic> coordinateFinding(const Token& token, const char* axis, const char* name,
                                            double value, const std::string& file);

}  // namespace kivhost

#endif  // KIVCAM_HOST_CHECK_RECORD_FINDINGS_H
