/*
 * Frames messages by their Content-Length: MessageReader::next reads a header block line by line,
 * then that many bytes of body, parses them as JSON and returns an IncomingMessage whose kind
 * tells how it went. Bad input comes back as a message too, with the problem in words. After a
 * broken header the following call first scans for another Content-Length and feeds its value into
 * the header loop. consumed_ counts the bytes taken, so that a problem can be placed in the input.
 * writeMessage does the framing for output.
 */
#include "host/lsp/message_stream.h"

#include <algorithm>
#include <cctype>
#include <string_view>
#include <utility>
#include <vector>

#include "host/report/diagnostic.h"

namespace kivhost {
namespace {

// A header line is a name and a short value: anything longer is no header.
constexpr std::size_t kMaxHeaderLine = 1024;

// prefix must be in lower case already, as text alone is folded. The cast is needed because
// tolower is undefined for negative char values.
bool startsWithNoCase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i]) return false;
  }
  return true;
}

std::string trimmed(std::string_view text) {
  const std::size_t first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  const std::size_t last = text.find_last_not_of(" \t");
  return std::string(text.substr(first, last - first + 1));
}

// A Content-Length value: decimal digits only, at most 18 of them.
bool parseLength(const std::string& value, std::uint64_t* length) {
  // Eighteen digits make at most 999999999999999999, which fits in 64 bits, so the sum below
  // cannot overflow. "120" builds up as 1, 12, 120.
  if (value.empty() || value.size() > 18) return false;
  std::uint64_t n = 0;
  for (const char c : value) {
    if (c < '0' || c > '9') return false;
    n = n * 10 + static_cast<std::uint64_t>(c - '0');
  }
  *length = n;
  return true;
}

constexpr std::string_view kLengthHeader = "content-length:";

}  // namespace

const nlohmann::json& IncomingMessage::body() const {
  // One lasting null for messages without a value, so callers can test body().is_object() without
  // looking at the kind first.
  static const nlohmann::json kNull;
  return value ? *value : kNull;
}

// False means that the input ended with nothing read; a last line without its line feed is still
// returned. Bytes past kMaxHeaderLine are consumed and counted but not stored, so a huge line
// cannot fill the memory.
bool MessageReader::readLine(std::string* line, bool* tooLong) {
  line->clear();
  *tooLong = false;
  for (;;) {
    const int c = in_.get();
    if (c == std::char_traits<char>::eof()) return !line->empty();
    ++consumed_;
    if (c == '\n') break;
    if (line->size() < kMaxHeaderLine) {
      line->push_back(static_cast<char>(c));
    } else {
      *tooLong = true;
    }
  }
  if (!line->empty() && line->back() == '\r') line->pop_back();
  return true;
}

bool MessageReader::resynchronize(std::string* value) {
  std::size_t matched = 0;
  while (matched < kLengthHeader.size()) {
    const int c = in_.get();
    if (c == std::char_traits<char>::eof()) return false;
    ++consumed_;
    const int lower = std::tolower(c);
    if (lower == kLengthHeader[matched]) {
      ++matched;
    } else {
      // The match can restart at this byte or not at all, because 'c' stands nowhere else in the
      // name. In "cocontent-length:" the second 'c' sets matched back to 1, and the name is still
      // found.
      matched = lower == kLengthHeader[0] ? 1 : 0;
    }
  }
  bool tooLong = false;
  if (!readLine(value, &tooLong)) value->clear();
  return true;
}

IncomingMessage MessageReader::next() {
  IncomingMessage message;
  if (resynchronize_) {
    resynchronize_ = false;
    if (resynchronize(&pendingLength_)) havePending_ = true;
  }
  std::string line;
  std::uint64_t length = 0;
  bool haveLength = false;
  bool anyHeader = false;
  std::string problem;
  const std::uint64_t start = consumed_;
  // The header block, up to its empty line.
  for (;;) {
    bool tooLong = false;
    if (havePending_) {
      havePending_ = false;
      // The scan has consumed the header's name, so the line is put together again and passes the
      // same checks as one read whole.
      line = "Content-Length:" + pendingLength_;
    } else if (!readLine(&line, &tooLong)) {
      message.kind = IncomingMessage::Kind::kEnd;
      if (anyHeader) {
        message.kind = IncomingMessage::Kind::kFramingError;
        message.problem = "the input ended inside a message's header";
      }
      return message;
    }
    if (line.empty()) {
      if (!anyHeader) continue;  // blank lines between messages are passed over
      break;
    }
    anyHeader = true;
    const std::size_t colon = line.find(':');
    if (tooLong || colon == std::string::npos || colon == 0) {
      problem = "a header line that is no 'Name: value' (" + quoteForMessage(line) + ")";
      break;
    }
    if (startsWithNoCase(line, kLengthHeader)) {
      if (!parseLength(trimmed(std::string_view(line).substr(colon + 1)), &length)) {
        problem = "Content-Length " + quoteForMessage(trimmed(line.substr(colon + 1))) +
                  " is no byte count";
        break;
      }
      haveLength = true;
    }
    // Content-Type and any other header are taken as they are: the body is
    // UTF-8 JSON whatever they say, as every client sends it.
  }
  if (problem.empty() && !haveLength) problem = "a message header without Content-Length";
  if (!problem.empty()) {
    message.kind = IncomingMessage::Kind::kFramingError;
    message.problem = problem + ", at byte " + std::to_string(start) +
                      " of the input; passed over up to the next Content-Length";
    resynchronize_ = true;  // when the next message is asked for: this one is told now
    return message;
  }
  if (length > maxBody_) {
    // Passed over a piece at a time, never held.
    std::vector<char> piece(std::size_t{64} << 10);
    std::uint64_t left = length;
    // Consuming the body leaves the stream at the next header. A body of 150000 bytes goes as
    // 65536, 65536 and 18928; input that ends early fails the stream, which stops the loop.
    while (left > 0 && in_) {
      const auto want = static_cast<std::streamsize>(std::min<std::uint64_t>(left, piece.size()));
      in_.read(piece.data(), want);
      const auto got = static_cast<std::uint64_t>(in_.gcount());
      consumed_ += got;
      left -= got;
    }
    message.kind = IncomingMessage::Kind::kTooLarge;
    message.problem = "a message of " + std::to_string(length) + " bytes, more than the " +
                      std::to_string(maxBody_) + " the server reads: passed over unread";
    return message;
  }
  // Allocated after the size test, so a header cannot claim more than maxBody_ bytes of memory.
  std::string body(static_cast<std::size_t>(length), '\0');
  in_.read(body.data(), static_cast<std::streamsize>(length));
  const auto got = static_cast<std::uint64_t>(in_.gcount());
  consumed_ += got;
  if (got != length) {
    // No scan is asked for here: the input is over, so the next call returns kEnd.
    message.kind = IncomingMessage::Kind::kFramingError;
    message.problem = "the input ended inside a message body (" + std::to_string(got) + " of " +
                      std::to_string(length) + " bytes)";
    return message;
  }
  // The false turns exceptions off, so bad JSON gives a discarded value; an empty body ends up
  // there as well. The stream is already past the body, so the next message can be read as usual.
  nlohmann::json parsed = nlohmann::json::parse(body, nullptr, false);
  if (parsed.is_discarded()) {
    message.kind = IncomingMessage::Kind::kNotJson;
    message.problem = "a message body that is not JSON in UTF-8, at byte " + std::to_string(start) +
                      " of the input";
    return message;
  }
  message.kind = IncomingMessage::Kind::kMessage;
  message.value = std::make_unique<const nlohmann::json>(std::move(parsed));
  return message;
}

bool writeMessage(std::ostream& out, const nlohmann::json& message) {
  // Every text the server writes is UTF-8 already; replace guards the rest.
  const std::string body = message.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  // The length counts the bytes of the dumped text, so it can be taken only after the dump.
  out << "Content-Length: " << body.size() << "\r\n\r\n" << body;
  // The client may be waiting for this message, and the flush also brings a failed write into the
  // stream state returned below.
  out.flush();
  return static_cast<bool>(out);
}

}  // namespace kivhost
