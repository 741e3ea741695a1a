// The verdict channel: its record written, checksummed and read back. The
// child's side of the channel is in verdict_channel_posix.cpp and
// verdict_channel_win32.cpp.
#include "host/validate/verdict_channel.h"

#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>

namespace kivhost {

std::string escapeLine(const std::string& text) {
  std::string out;
  for (const char c : text) {
    if (c == '\\') {
      out += "\\\\";
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else {
      out += c;
    }
  }
  return out;
}

std::string unescapeLine(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\\' && i + 1 < text.size()) {
      const char next = text[++i];
      out += next == 'n' ? '\n' : next == 'r' ? '\r' : next;
    } else {
      out += text[i];
    }
  }
  return out;
}

// FNV-1a over the secret and the text: not a cryptographic MAC (whoever can
// read the secret can forge it; the header says why that is out of reach),
// but no write that does not know the secret yields a matching sum.
std::string recordSum(const std::string& secret, const std::string& text) {
  std::uint64_t hash = 14695981039346656037ull;
  for (const std::string* part : {&secret, &text, &secret}) {
    for (const char c : *part) {
      hash ^= static_cast<unsigned char>(c);
      hash *= 1099511628211ull;
    }
  }
  char hex[24];
  std::snprintf(hex, sizeof hex, "%016" PRIx64, hash);
  return hex;
}

// A secret for one run: 128 random bits as hex.
std::string makeSecret() {
  std::random_device random;
  std::string secret;
  for (int i = 0; i < 4; ++i) {
    char hex[16];
    std::snprintf(hex, sizeof hex, "%08x", static_cast<unsigned>(random()));
    secret += hex;
  }
  return secret;
}

ChildVerdict parseVerdict(const std::string& contents, const std::string& secret,
                          const std::string& checkName) {
  ChildVerdict verdict;
  const std::string mark = kRecordMark + secret + " ";
  if (contents.rfind(mark, 0) != 0) return verdict;
  verdict.authentic = true;
  std::size_t end = contents.find('\n');
  if (end == std::string::npos) end = contents.size();
  const std::string first = contents.substr(mark.size(), end - mark.size());
  if (first.rfind("CALL ", 0) == 0) {
    char* rest = nullptr;
    verdict.calls = std::strtol(first.c_str() + 5, &rest, 10);
    verdict.entered = verdict.calls > 0;
    verdict.call = rest != nullptr && *rest == ' ' ? std::string(rest + 1) : std::string();
    while (!verdict.call.empty() && verdict.call.back() == ' ') verdict.call.pop_back();
    const std::size_t fault = end + 1;
    if (contents.compare(fault, sizeof kFaultMark - 1, kFaultMark) == 0) {
      const std::size_t faultEnd = contents.find('\n', fault);
      const std::size_t from = fault + sizeof kFaultMark - 1;
      verdict.fault = contents.substr(
          from, faultEnd == std::string::npos ? std::string::npos : faultEnd - from);
    }
    return verdict;
  }
  if (first.rfind("ERROR ", 0) == 0) {
    verdict.hostError = true;
    verdict.seen = unescapeLine(first.substr(6));
    return verdict;
  }
  // The final record: its checksum first, then its lines.
  const std::size_t sumAt = contents.rfind("\nsum ");
  if (first != "CHECK " + checkName || sumAt == std::string::npos) return verdict;
  std::string sum = contents.substr(sumAt + 5);
  while (!sum.empty() && (sum.back() == '\n' || sum.back() == ' ')) sum.pop_back();
  if (sum != recordSum(secret, contents.substr(0, sumAt + 1))) return verdict;
  std::size_t start = end + 1;
  int lineNumber = 0;
  bool counted = false;
  while (start < sumAt + 1) {
    std::size_t stop = contents.find('\n', start);
    if (stop == std::string::npos) stop = contents.size();
    const std::string line = contents.substr(start, stop - start);
    start = stop + 1;
    if (lineNumber++ == 0) {
      verdict.kind = line;
    } else if (line.rfind("calls ", 0) == 0) {
      verdict.calls = std::strtol(line.c_str() + 6, nullptr, 10);
      counted = true;
    } else if (line.rfind("expected ", 0) == 0) {
      verdict.expected = unescapeLine(line.substr(9));
    } else if (line.rfind("seen ", 0) == 0) {
      verdict.seen = unescapeLine(line.substr(5));
    } else if (line.rfind("fact ", 0) == 0) {
      const std::string fact = line.substr(5);
      const std::size_t blank = fact.find(' ');
      if (blank != std::string::npos) {
        verdict.facts.emplace_back(fact.substr(0, blank), unescapeLine(fact.substr(blank + 1)));
      }
    }
  }
  verdict.entered = verdict.calls > 0;
  verdict.written = counted && (verdict.kind == "PASS" || verdict.kind == "FAIL");
  return verdict;
}

// Records where the process faulted, after the call under way: fixed
// storage only, as the fault's handler runs it.
void recordFault(const char* line, std::size_t size) {
  char record[1100];
  const std::size_t mark = sizeof kFaultMark - 1;
  const std::size_t kept = size < sizeof record - mark - 1 ? size : sizeof record - mark - 1;
  std::memcpy(record, kFaultMark, mark);
  std::memcpy(record + mark, line, kept);
  record[mark + kept] = '\n';
  writeFaultRecord(record, mark + kept + 1);
}

}  // namespace kivhost
