// The protocol's framing: each message a header block ("Content-Length: N",
// optionally "Content-Type", each line ended by "\r\n", the block by an empty
// line) and N bytes of JSON. The reader never trusts what it is sent: a header
// it cannot read, a length it will not hold, a body that is not JSON are each
// told for what they are, and the reader finds the next message's header.
#ifndef KIVCAM_HOST_LSP_MESSAGE_STREAM_H
#define KIVCAM_HOST_LSP_MESSAGE_STREAM_H

#include <cstdint>
#include <istream>
#include <memory>
#include <nlohmann/json.hpp>
#include <ostream>
#include <string>

namespace kivhost {

struct IncomingMessage {
  enum class Kind {
    kMessage,       // body holds the message
    kNotJson,       // a body that is not JSON (or not UTF-8)
    kFramingError,  // a header block that could not be read
    kTooLarge,      // a body longer than the reader holds: passed over unread
    kEnd,           // the input ended
  };
  Kind kind = Kind::kEnd;
  // The message (null for every kind but kMessage); held by pointer, so that
  // a message moves without touching the JSON.
  std::unique_ptr<const nlohmann::json> value;
  const nlohmann::json& body() const;
  std::string problem;  // what was wrong, in words, for every kind but kMessage
};

class MessageReader {
 public:
  // maxBody: the longest body held; a longer one is passed over.
  MessageReader(std::istream& in, std::uint64_t maxBody) : in_(in), maxBody_(maxBody) {}

  IncomingMessage next();

 private:
  // The next header line without its "\r\n" (or "\n"); false at the end of
  // the input. A line longer than a header can be is cut short (*tooLong).
  bool readLine(std::string* line, bool* tooLong);
  // Passes bytes up to and with the next "Content-Length:" (in any case),
  // and answers the rest of its line; false at the end of the input.
  bool resynchronize(std::string* value);

  std::istream& in_;
  std::uint64_t maxBody_;
  std::uint64_t consumed_ = 0;  // bytes read so far, for the place of a problem
  std::string pendingLength_;   // a Content-Length value found by resynchronize
  bool havePending_ = false;
  bool resynchronize_ = false;  // a header could not be read: find the next one first
};

// Writes one message, framed, and flushes it; false when out failed.
bool writeMessage(std::ostream& out, const nlohmann::json& message);

}  // namespace kivhost

#endif  // KIVCAM_HOST_LSP_MESSAGE_STREAM_H
