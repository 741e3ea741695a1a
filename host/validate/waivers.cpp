/*
 * Turns a waiver file into a list of accepted checks, or into one message saying where the file is
 * wrong. readWaivers loads the text under a size limit, refuses it at the first byte that is not
 * UTF-8, then hands it to parseWaivers, which goes line by line and stops at the first bad one.
 * The caller's list is written only once the whole text has passed, so a failure leaves it as it
 * was.
 */
#include "host/validate/waivers.h"

#include <algorithm>

#include "host/program/command_line.h"
#include "host/text/text_file.h"
#include "host/text/utf8_text.h"
#include "host/validate/contract.h"

namespace kivhost {
namespace {

// A waiver file is a few lines written by hand; anything near this size is
// not one.
constexpr std::uint64_t kMaxWaiverBytes = std::uint64_t{1} << 20;

bool isBlank(char c) {
  return c == ' ' || c == '\t';
}

std::string trimmed(const std::string& text) {
  // For text that is all blanks, from reaches the end, the second loop does not run, and the
  // result is empty.
  std::size_t from = 0, to = text.size();
  while (from < to && isBlank(text[from])) ++from;
  while (to > from && isBlank(text[to - 1])) --to;
  return text.substr(from, to - from);
}

// Whether a byte of text is not part of well-formed UTF-8: then *line and
// *column say where the first such byte is (from 1).
bool hasBadByte(const std::string& text, std::size_t* line, std::size_t* column) {
  *line = 1;
  std::size_t lineStart = 0;
  for (std::size_t i = 0; i < text.size();) {
    unsigned codePoint = 0;
    const std::size_t n = utf8SequenceLength(text, i, &codePoint);
    // The column counts bytes, not characters: a bad byte at index 7 in a line that starts at
    // index 5 is column 3.
    if (n == 0) {
      *column = i - lineStart + 1;
      return true;
    }
    if (text[i] == '\n') {
      ++*line;
      lineStart = i + 1;
    }
    i += n;
  }
  return false;
}

}  // namespace

bool parseWaivers(const std::string& path, const std::string& text, std::vector<Waiver>* waivers,
                  std::string* problem) {
  // Two lists: a name in all is accepted, but only one in names reaches the caller.
  std::vector<std::string> names;
  for (const ContractCheck& check : contractChecks()) names.emplace_back(check.name);
  const std::vector<std::string>& elsewhere = otherBuildCheckNames();
  std::vector<std::string> all = names;
  all.insert(all.end(), elsewhere.begin(), elsewhere.end());
  std::vector<Waiver> found;
  std::size_t start = text.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;  // a BOM
  for (std::size_t number = 1; start < text.size(); ++number) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    // Without a final newline this is one past the size, which still ends the loop.
    start = end + 1;
    // Must go before trimming, as isBlank does not count '\r' and it would stay on the name or
    // reason.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    line = trimmed(line);
    if (line.empty() || line[0] == '#') continue;
    // npos is the largest size_t, so min gives the first blank of either kind, or npos when the
    // line is a name alone; the reason is then empty and refused below.
    const std::size_t blank = std::min(line.find(' '), line.find('\t'));
    Waiver waiver;
    waiver.check = line.substr(0, blank);
    waiver.reason = blank < line.size() ? trimmed(line.substr(blank)) : std::string();
    waiver.line = number;
    const std::string where = path + ":" + std::to_string(number) + ": ";
    if (std::find(all.begin(), all.end(), waiver.check) == all.end()) {
      *problem = where + "no check is named '" + waiver.check + "'" +
                 didYouMean(waiver.check, all) +
                 " (a line is a check's name and the reason it is waived)";
      return false;
    }
    if (waiver.reason.empty()) {
      *problem = where + "the waiver of " + waiver.check +
                 " gives no reason: write the reason after the check's name";
      return false;
    }
    // Searches found, not the caller's list, so repeating a check of the other build is refused
    // too.
    const auto before = std::find_if(found.begin(), found.end(),
                                     [&](const Waiver& w) { return w.check == waiver.check; });
    if (before != found.end()) {
      *problem =
          where + waiver.check + " is waived at line " + std::to_string(before->line) + " already";
      return false;
    }
    found.push_back(waiver);
  }
  waivers->clear();
  for (const Waiver& waiver : found) {
    if (std::find(names.begin(), names.end(), waiver.check) != names.end()) {
      waivers->push_back(waiver);
    }
  }
  return true;
}

bool readWaivers(const std::string& path, std::vector<Waiver>* waivers, std::string* problem) {
  std::string text;
  if (!readRegularFile(path, &text, problem, kMaxWaiverBytes)) {
    *problem = path + ": " + *problem;
    return false;
  }
  std::size_t line = 0, column = 0;
  if (hasBadByte(text, &line, &column)) {
    *problem = path + ":" + std::to_string(line) + ": not UTF-8 text (byte " +
               std::to_string(column) + " of the line); save the waiver file as UTF-8";
    return false;
  }
  return parseWaivers(path, text, waivers, problem);
}

}  // namespace kivhost
