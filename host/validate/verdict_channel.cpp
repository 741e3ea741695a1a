// The verdict channel: its records sealed and read back. The child's side of
// the channel is in verdict_channel_posix.cpp and verdict_channel_win32.cpp.
#include "host/validate/verdict_channel.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>

namespace kivhost {

// The result holds no line break, so a text fits on one line of the channel. The backslash is
// escaped too; otherwise a text that already held a backslash and an n would come back as a
// newline.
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

// Takes escapes in pairs from the left, so an escaped backslash followed by n stays a backslash
// and an n. An unknown escape gives its second character, and a lone backslash at the end is kept.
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

namespace {

// ---- SipHash-2-4, a keyed hash: without the key no tag can be made ---------------
// Fixed storage only, as the fault's handler seals its record with it.

std::uint64_t rotate(std::uint64_t x, int b) {
  // b must be from 1 to 63, as a shift by 64 is undefined; the rounds use 13, 16, 17, 21 and 32.
  return (x << b) | (x >> (64 - b));
}

// Reads exactly 8 bytes, lowest first, whatever the machine's byte order: 01 02 and six zeros give
// 513. Parent and child thus agree on the tag.
std::uint64_t load64(const unsigned char* p) {
  std::uint64_t value = 0;
  for (int i = 7; i >= 0; --i) value = (value << 8) | p[i];
  return value;
}

// Construct with 16 bytes of key, add the data in pieces of any size, then call finish once: it
// changes the state, so a second call would give another value. The start values, rotations and
// round counts are SipHash's own, and both ends of the channel must use the same.
class SipHash {
 public:
  explicit SipHash(const unsigned char* key) {
    const std::uint64_t k0 = load64(key), k1 = load64(key + 8);
    v_[0] = 0x736f6d6570736575ull ^ k0;
    v_[1] = 0x646f72616e646f6dull ^ k1;
    v_[2] = 0x6c7967656e657261ull ^ k0;
    v_[3] = 0x7465646279746573ull ^ k1;
  }
  void add(const unsigned char* data, std::size_t size) {
    for (std::size_t i = 0; i < size; ++i) {
      buffer_[filled_++] = data[i];
      ++length_;
      if (filled_ == 8) {
        block(load64(buffer_));
        filled_ = 0;
      }
    }
  }
  std::uint64_t finish() {
    // add empties the buffer at 8, so at most 7 bytes are left and the last place is free for the
    // low byte of the length. After 13 bytes, 5 are left and last[7] is 13.
    unsigned char last[8] = {};
    for (std::size_t i = 0; i < filled_; ++i) last[i] = buffer_[i];
    last[7] = static_cast<unsigned char>(length_);
    block(load64(last));
    v_[2] ^= 0xff;
    for (int i = 0; i < 4; ++i) round();
    return v_[0] ^ v_[1] ^ v_[2] ^ v_[3];
  }

 private:
  void round() {
    v_[0] += v_[1];
    v_[1] = rotate(v_[1], 13) ^ v_[0];
    v_[0] = rotate(v_[0], 32);
    v_[2] += v_[3];
    v_[3] = rotate(v_[3], 16) ^ v_[2];
    v_[0] += v_[3];
    v_[3] = rotate(v_[3], 21) ^ v_[0];
    v_[2] += v_[1];
    v_[1] = rotate(v_[1], 17) ^ v_[2];
    v_[2] = rotate(v_[2], 32);
  }
  void block(std::uint64_t m) {
    v_[3] ^= m;
    round();
    round();
    v_[0] ^= m;
  }

  std::uint64_t v_[4];
  unsigned char buffer_[8] = {};
  std::size_t filled_ = 0;
  std::uint64_t length_ = 0;
};

// The tag of record seq whose escaped body is text.
std::uint64_t recordTag(const unsigned char* key, std::uint64_t seq, const char* text,
                        std::size_t size) {
  SipHash hash(key);
  unsigned char number[8];
  // The number goes in first and always as 8 bytes, so it cannot run into the text, and the same
  // body under another number has another tag.
  for (int i = 0; i < 8; ++i) number[i] = static_cast<unsigned char>(seq >> (8 * i));
  hash.add(number, sizeof number);
  hash.add(reinterpret_cast<const unsigned char*>(text), size);
  return hash.finish();
}

const char kHexDigits[] = "0123456789abcdef";

// Accepts lower case only, as kHexDigits and makeSecret write it; -1 marks any other character.
int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

}  // namespace

// The secret must have exactly two digits for each key byte. A bad digit is found on the way, so
// after false the key can be partly overwritten.
bool secretKey(const std::string& secret, unsigned char* key) {
  if (secret.size() != 2 * kSecretBytes) return false;
  for (std::size_t i = 0; i < kSecretBytes; ++i) {
    const int high = hexValue(secret[2 * i]), low = hexValue(secret[2 * i + 1]);
    if (high < 0 || low < 0) return false;
    key[i] = static_cast<unsigned char>(high * 16 + low);
  }
  return true;
}

// Writes one whole line into out and gives its length with the newline, or 0 when it does not fit;
// out may then hold part of a line and is not to be sent. No terminating zero is written, and
// nothing is allocated, so recordFault can use it.
std::size_t sealInto(const unsigned char* key, std::uint64_t seq, const char* body,
                     std::size_t size, char* out, std::size_t capacity) {
  // "KIVCAM SEQ " then 16 digits of tag and a blank, then the escaped body.
  char number[24];
  std::size_t digits = 0;
  // The digits come out last first and are turned round when copied. The test for digits == 0
  // makes record 0 write one "0"; the largest number has 20 digits, so 24 places are enough.
  for (std::uint64_t rest = seq; digits == 0 || rest > 0; rest /= 10) {
    number[digits++] = static_cast<char>('0' + rest % 10);
  }
  const std::size_t mark = sizeof kRecordMark - 1;
  const std::size_t head = mark + digits + 1 + 16 + 1;
  if (capacity < head + 1) return 0;
  std::memcpy(out, kRecordMark, mark);
  for (std::size_t i = 0; i < digits; ++i) out[mark + i] = number[digits - 1 - i];
  out[mark + digits] = ' ';
  out[head - 1] = ' ';
  std::size_t at = head;
  for (std::size_t i = 0; i < size; ++i) {
    const char c = body[i];
    const char escaped = c == '\\' ? '\\' : c == '\n' ? 'n' : c == '\r' ? 'r' : '\0';
    // The extra 1 keeps room for the newline, so the write after the loop needs no test of its
    // own.
    if (at + (escaped != '\0' ? 2 : 1) + 1 > capacity) return 0;
    if (escaped != '\0') {
      out[at++] = '\\';
      out[at++] = escaped;
    } else {
      out[at++] = c;
    }
  }
  // The tag covers the escaped bytes as they stand in out, so it can be made only after the loop;
  // it then fills the 16 places left free before the body.
  const std::uint64_t tag = recordTag(key, seq, out + head, at - head);
  for (std::size_t i = 0; i < 16; ++i) {
    out[mark + digits + 1 + i] = kHexDigits[(tag >> (60 - 4 * i)) & 0xF];
  }
  out[at++] = '\n';
  return at;
}

std::string sealRecord(const std::string& secret, std::uint64_t seq, const std::string& body) {
  unsigned char key[kSecretBytes] = {};
  if (!secretKey(secret, key)) return "";
  // Escaping at most doubles the body, and the 64 is for the mark, number, tag, blanks and
  // newline. The resize then cuts the line to what was written, or to nothing on 0.
  std::string line(2 * body.size() + 64, '\0');
  line.resize(sealInto(key, seq, body.data(), body.size(), &line[0], line.size()));
  return line;
}

// A secret for one run: 128 random bits as hex.
std::string makeSecret() {
  std::random_device random;
  std::string secret;
  for (int i = 0; i < 4; ++i) {
    char hex[16];
    // The leading zeros matter: four numbers of 8 digits give the 32 that secretKey asks for, and
    // a shorter secret would be refused.
    std::snprintf(hex, sizeof hex, "%08x", static_cast<unsigned>(random()));
    secret += hex;
  }
  return secret;
}

namespace {

// The outcome's lines into verdict; false when it is not one of this check.
bool readOutcome(const std::string& body, const std::string& checkName, ChildVerdict* verdict) {
  std::size_t start = 0;
  int lineNumber = 0;
  bool counted = false;
  long calls = -1;
  while (start < body.size()) {
    std::size_t stop = body.find('\n', start);
    if (stop == std::string::npos) stop = body.size();
    const std::string line = body.substr(start, stop - start);
    start = stop + 1;
    switch (lineNumber++) {
      case 0:
        // The whole name: another check's record whose name only starts
        // with this one's ("placement-alias" for "placement") is none.
        if (line != "CHECK " + checkName) return false;
        continue;
      case 1:
        verdict->kind = line;
        continue;
      default:
        break;
    }
    if (line.rfind("calls ", 0) == 0) {
      char* end = nullptr;
      calls = std::strtol(line.c_str() + 6, &end, 10);
      // strtol must have reached the end of the line, so "calls 3x" does not count.
      counted = end != nullptr && *end == '\0';
    } else if (line.rfind("expected ", 0) == 0) {
      verdict->expected = unescapeLine(line.substr(9));
    } else if (line.rfind("seen ", 0) == 0) {
      verdict->seen = unescapeLine(line.substr(5));
    } else if (line.rfind("fact ", 0) == 0) {
      const std::string fact = line.substr(5);
      const std::size_t blank = fact.find(' ');
      if (blank != std::string::npos) {
        verdict->facts.emplace_back(fact.substr(0, blank), unescapeLine(fact.substr(blank + 1)));
      }
    }
  }
  // The count the outcome gives must be the count of calls the parent saw
  // announced, one record each, as they were made.
  return counted && calls == verdict->calls && (verdict->kind == "PASS" || verdict->kind == "FAIL");
}

}  // namespace

// All or nothing: one line with a wrong mark, number, tag or body, or a last line without its
// newline, gives an empty verdict. A stream that just stops after whole records is accepted, and
// call and fault then tell how far the child came.
ChildVerdict parseVerdict(const std::string& stream, const std::string& secret,
                          const std::string& checkName) {
  ChildVerdict verdict;
  unsigned char key[kSecretBytes] = {};
  if (stream.empty() || !secretKey(secret, key)) return verdict;
  std::uint64_t seq = 0;
  bool ended = false;  // the outcome came: nothing may follow it
  std::size_t start = 0;
  while (start < stream.size()) {
    const std::size_t stop = stream.find('\n', start);
    if (stop == std::string::npos || ended) return ChildVerdict();
    const std::string line = stream.substr(start, stop - start);
    start = stop + 1;
    // "KIVCAM SEQ TAG BODY", sealed for this run and the next in sequence.
    const std::string number = std::to_string(seq);
    const std::size_t head = (sizeof kRecordMark - 1) + number.size() + 1 + 16 + 1;
    if (line.size() < head || line.compare(0, sizeof kRecordMark - 1, kRecordMark) != 0 ||
        line.compare(sizeof kRecordMark - 1, number.size() + 1, number + " ") != 0) {
      return ChildVerdict();
    }
    const std::string escaped = line.substr(head);
    char tag[17];
    const std::uint64_t expected = recordTag(key, seq, escaped.data(), escaped.size());
    for (std::size_t i = 0; i < 16; ++i) tag[i] = kHexDigits[(expected >> (60 - 4 * i)) & 0xF];
    tag[16] = '\0';
    // head - 17 is the first digit of the tag, which ends at head - 2, with the blank at head - 1.
    if (line.compare(head - 17, 16, tag) != 0 || line[head - 1] != ' ') return ChildVerdict();
    ++seq;
    const std::string body = unescapeLine(escaped);
    if (body.rfind("CALL ", 0) == 0) {
      char* rest = nullptr;
      const long count = std::strtol(body.c_str() + 5, &rest, 10);
      std::string call = rest != nullptr && *rest == ' ' ? std::string(rest + 1) : std::string();
      // A record without a name leaves the count alone and clears the call under way: "CALL 1 A",
      // "CALL 1 " and "CALL 2 B" are in order, while "CALL 3 B" after the first two is refused.
      if (!call.empty()) ++verdict.calls;
      // The child's count must be the parent's.
      if (count != verdict.calls) return ChildVerdict();
      verdict.call = call;
      // A fault belongs to the call it came in, so the next CALL record drops it.
      verdict.fault.clear();
    } else if (body.rfind("FAULT ", 0) == 0) {
      verdict.fault = body.substr(6);
    } else if (body.rfind("ERROR ", 0) == 0) {
      verdict.hostError = true;
      verdict.seen = body.substr(6);
      ended = true;
    } else if (body.rfind("CHECK ", 0) == 0) {
      // The copy carries the calls counted so far, which readOutcome compares with the outcome's
      // own number. If the outcome is refused, verdict stays as it was and written is not set, but
      // the stream still ends here.
      ChildVerdict outcome = verdict;
      outcome.facts.clear();
      if (readOutcome(body, checkName, &outcome)) {
        outcome.written = true;
        outcome.call.clear();
        outcome.fault.clear();
        verdict = outcome;
      }
      ended = true;
    } else {
      return ChildVerdict();
    }
  }
  verdict.authentic = true;
  verdict.entered = verdict.calls > 0;
  return verdict;
}

// ---- The child's side ---------------------------------------------------------------
// The secret's key and the next record's number, in the child's own storage.

namespace {
unsigned char childKey[kSecretBytes];
// Starts at 0 like seq in parseVerdict, and goes up even when sealing or writing fails; a record
// lost that way leaves a gap that parseVerdict refuses.
std::uint64_t nextRecord = 0;
}  // namespace

// Must run before the first sendRecord or recordFault, as both seal with childKey.
void keepChannelSecret(const char* secret) {
  secretKey(secret, childKey);
}

bool sendRecord(const std::string& body) {
  std::string line(2 * body.size() + 64, '\0');
  line.resize(sealInto(childKey, nextRecord++, body.data(), body.size(), &line[0], line.size()));
  return !line.empty() && writeChannelBytes(line.data(), line.size());
}

void recordFault(const char* line, std::size_t size) {
  // Both buffers are on the stack, so nothing is allocated while a fault is handled. At most 1094
  // bytes of the line are kept, and 2400 holds the 1100 of body doubled by escaping, with 200 left
  // for the rest of the record.
  char body[1100];
  char sealed[2400];
  const std::size_t mark = 6;  // "FAULT "
  const std::size_t kept = size < sizeof body - mark ? size : sizeof body - mark;
  std::memcpy(body, "FAULT ", mark);
  std::memcpy(body + mark, line, kept);
  const std::size_t length =
      sealInto(childKey, nextRecord++, body, mark + kept, sealed, sizeof sealed);
  if (length > 0) writeChannelBytes(sealed, length);
}

}  // namespace kivhost
