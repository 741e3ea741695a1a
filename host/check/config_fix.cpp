// Fix-its applied as edits of byte ranges, and the diff of the result.
#include "host/check/config_fix.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <utility>

#include "host/check/config_check.h"
#include "host/text/text_format.h"

namespace kivhost {
namespace {

// Rounds of fixes tried before giving up on a fixed point.
constexpr int kMaxRounds = 8;

struct Edit {
  std::size_t start = 0;  // byte offset in the text
  std::size_t length = 0;
  std::string replacement;
};

// Where each line of text starts, after a byte-order mark (whose bytes the
// findings' columns do not count).
std::vector<std::size_t> lineStarts(std::string_view text) {
  std::vector<std::size_t> starts;
  const std::size_t mark = text.size() - withoutByteOrderMark(text).size();
  starts.push_back(mark);
  for (std::size_t at = text.find('\n', mark); at != std::string_view::npos;
       at = text.find('\n', at + 1)) {
    starts.push_back(at + 1);
  }
  return starts;
}

// The edits of d's fix-its, or none when one of them is not a place of text.
bool editsOf(const Diagnostic& d, std::string_view text, const std::vector<std::size_t>& starts,
             std::vector<Edit>* edits) {
  edits->clear();
  for (const FixIt& fix : d.fixIts) {
    if (fix.line < 1 || static_cast<std::size_t>(fix.line) > starts.size() || fix.column < 1) {
      return false;
    }
    const std::size_t lineStart = starts[static_cast<std::size_t>(fix.line - 1)];
    std::size_t lineEnd = text.find('\n', lineStart);
    if (lineEnd == std::string_view::npos) lineEnd = text.size();
    const std::size_t start = lineStart + static_cast<std::size_t>(fix.column - 1);
    if (start > lineEnd || fix.length > lineEnd - start) return false;
    edits->push_back({start, fix.length, fix.replacement});
  }
  return !edits->empty();
}

// Whether two edits touch: their ranges overlap, or they insert at, or
// replace from, the same place (whose order would be a guess).
bool overlap(const Edit& a, const Edit& b) {
  if (a.start == b.start) return true;
  return a.start < b.start + b.length && b.start < a.start + a.length;
}

}  // namespace

ConfigFix fixConfiguration(std::string_view text, const std::string& fileName) {
  ConfigFix result;
  result.text = std::string(text);
  for (int round = 0; round < kMaxRounds; ++round) {
    const ConfigCheck check = checkConfiguration(result.text, fileName);
    const std::vector<std::size_t> starts = lineStarts(result.text);
    std::vector<Edit> taken;
    std::vector<Edit> edits;
    for (const Diagnostic& d : check.diagnostics) {
      if (ruleOf(d.rule).fix != FixCertainty::kCertain || d.fixIts.empty()) continue;
      if (!editsOf(d, result.text, starts, &edits)) continue;
      const bool free = std::none_of(edits.begin(), edits.end(), [&](const Edit& edit) {
        return std::any_of(taken.begin(), taken.end(),
                           [&](const Edit& other) { return overlap(edit, other); });
      });
      if (!free) continue;
      taken.insert(taken.end(), edits.begin(), edits.end());
      result.applied.push_back(d);
    }
    if (taken.empty()) return result;
    // From the end, so that each edit's offset still holds when it is made.
    std::sort(taken.begin(), taken.end(),
              [](const Edit& a, const Edit& b) { return a.start > b.start; });
    for (const Edit& edit : taken) result.text.replace(edit.start, edit.length, edit.replacement);
  }
  result.settled = false;
  return result;
}

namespace {

// The lines of text without their '\n'; the last one is "" when text ends with one.
std::vector<std::string_view> linesOf(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  for (std::size_t at = text.find('\n'); at != std::string_view::npos;
       at = text.find('\n', start)) {
    lines.push_back(text.substr(start, at - start));
    start = at + 1;
  }
  lines.push_back(text.substr(start));
  return lines;
}

std::string range(std::size_t first, std::size_t count) {
  return std::to_string(count == 0 ? first : first + 1) + "," + std::to_string(count);
}

}  // namespace

std::string unifiedDiff(std::string_view before, std::string_view after, const std::string& name) {
  if (before == after) return "";
  std::vector<std::string_view> old = linesOf(before);
  std::vector<std::string_view> fixed = linesOf(after);
  // A text that ends with '\n' has an empty last piece, which is no line.
  const bool oldEnds = old.back().empty();
  const bool fixedEnds = fixed.back().empty();
  if (oldEnds) old.pop_back();
  if (fixedEnds) fixed.pop_back();
  constexpr std::size_t kContext = 3;
  std::string out = "--- " + name + "\n+++ " + name + "\n";
  const auto line = [&](char mark, std::string_view text, bool last, bool ends) {
    out += mark;
    out += text;
    out += '\n';
    if (last && !ends) out += "\\ No newline at end of file\n";
  };
  if (old.size() != fixed.size()) {
    // Not what a fix makes: the whole text, replaced.
    out += "@@ -" + range(0, old.size()) + " +" + range(0, fixed.size()) + " @@\n";
    for (std::size_t i = 0; i < old.size(); ++i) line('-', old[i], i + 1 == old.size(), oldEnds);
    for (std::size_t i = 0; i < fixed.size(); ++i) {
      line('+', fixed[i], i + 1 == fixed.size(), fixedEnds);
    }
    return out;
  }
  const std::size_t count = old.size();
  // The last line differs also when only its line end does.
  const auto differs = [&](std::size_t i) {
    return old[i] != fixed[i] || (i + 1 == count && oldEnds != fixedEnds);
  };
  std::size_t i = 0;
  while (i < count) {
    if (!differs(i)) {
      ++i;
      continue;
    }
    // A hunk: from kContext lines before the change to kContext after the
    // last change that is at most 2 * kContext unchanged lines from the next.
    const std::size_t first = i >= kContext ? i - kContext : 0;
    std::size_t last = i;
    for (std::size_t k = i; k < count && k <= last + 2 * kContext; ++k) {
      if (differs(k)) last = k;
    }
    const std::size_t end = std::min(count, last + kContext + 1);
    out += "@@ -" + range(first, end - first) + " +" + range(first, end - first) + " @@\n";
    for (std::size_t k = first; k < end;) {
      if (!differs(k)) {
        line(' ', old[k], k + 1 == count, oldEnds);
        ++k;
        continue;
      }
      std::size_t run = k;
      while (run < end && differs(run)) ++run;
      for (std::size_t j = k; j < run; ++j) line('-', old[j], j + 1 == count, oldEnds);
      for (std::size_t j = k; j < run; ++j) line('+', fixed[j], j + 1 == count, fixedEnds);
      k = run;
    }
    i = end;
  }
  return out;
}

}  // namespace kivhost
