/*
 * Runs a JSON-RPC session with an editor: a reader thread frames messages into a MessageQueue, and
 * LanguageServer, on the calling thread, takes them out, answers requests, applies edits to its
 * map of open documents and sends findings back. An edit just marks its document unchecked and
 * unpublished; the check runs once the queue is empty, or earlier when a hover or code action
 * needs the findings. The two threads share the queue, under its mutex, while the documents, flags
 * and output belong to the server's thread. initialize must come first, since it settles the
 * encoding that positions are counted in.
 */
#include "host/lsp/language_server.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <thread>
#include <utility>
#include <vector>

#include "host/check/config_check.h"
#include "host/lsp/document_features.h"
#include "host/lsp/message_stream.h"
#include "host/lsp/text_document.h"
#include "host/program/command_line.h"

namespace kivhost {
namespace {

using json = nlohmann::json;

// JSON-RPC's and the protocol's error codes.
constexpr int kParseError = -32700;
constexpr int kInvalidRequest = -32600;
constexpr int kMethodNotFound = -32601;
constexpr int kInvalidParams = -32602;
constexpr int kServerNotInitialized = -32002;

// The protocol's MessageType.
constexpr int kMessageError = 1;
constexpr int kMessageWarning = 2;
constexpr int kMessageLog = 4;

// A request whose params are not what its method takes.
struct InvalidParams : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// The messages the reader has framed and the server not yet handled.
class MessageQueue {
 public:
  // False, keeping nothing, once the server has closed the queue.
  bool push(IncomingMessage message) {
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      if (closed_) return false;
      messages_.push_back(std::move(message));
    }
    // The inner block has released the lock by now, so the woken server thread does not run
    // straight into a held mutex.
    ready_.notify_one();
    return true;
  }
  // Used when the server stops while the reader may still run: waiting messages are freed, and the
  // reader's next push returns false, which ends its loop. It does not wake pop, and need not,
  // because the thread that closes the queue is the one that pops.
  void close() {
    const std::lock_guard<std::mutex> lock(mutex_);
    closed_ = true;
    messages_.clear();
  }
  // Blocks until there is a message; the predicate sends a spurious wakeup back to waiting. It
  // does not look at closed_, so a call after close would wait forever.
  IncomingMessage pop() {
    std::unique_lock<std::mutex> lock(mutex_);
    ready_.wait(lock, [this] { return !messages_.empty(); });
    IncomingMessage message = std::move(messages_.front());
    messages_.pop_front();
    return message;
  }
  // Returns at once, so that run can take an empty queue as its cue to check a document instead of
  // waiting.
  bool tryPop(IncomingMessage* message) {
    const std::lock_guard<std::mutex> lock(mutex_);
    if (messages_.empty()) return false;
    *message = std::move(messages_.front());
    messages_.pop_front();
    return true;
  }
  // Whether a message waiting changes or closes the document uri (or ends
  // the input): a check of it made now would be stale before it is read.
  bool changeWaitingFor(const std::string& uri) {
    const std::lock_guard<std::mutex> lock(mutex_);
    for (const IncomingMessage& m : messages_) {
      if (m.kind == IncomingMessage::Kind::kEnd) return true;
      if (m.kind != IncomingMessage::Kind::kMessage || !m.body().is_object()) continue;
      const auto method = m.body().find("method");
      if (method == m.body().end() || !method->is_string()) continue;
      if (*method != "textDocument/didChange" && *method != "textDocument/didClose" &&
          *method != "exit") {
        continue;
      }
      if (*method == "exit") return true;
      // An edit counts against its own document alone: while document A is checked, a waiting
      // didChange of B leaves A's findings current, and they are still published.
      const json* params = m.body().contains("params") ? &m.body()["params"] : nullptr;
      if (params != nullptr && params->is_object() && params->contains("textDocument") &&
          (*params)["textDocument"].is_object() &&
          (*params)["textDocument"].value("uri", std::string()) == uri) {
        return true;
      }
    }
    return false;
  }

 private:
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<IncomingMessage> messages_;
  bool closed_ = false;
};

// A text with its findings cached. checked and published are separate because a hover may check
// the text first; publishOneStale then sends those findings without a second check. textChanged
// resets both.
struct OpenDocument {
  TextDocument text;
  std::string name;  // what findings name the file by
  // Taken from didOpen and didChange and sent back with the findings, so that the client can tell
  // which text they belong to.
  std::int64_t version = 0;
  // The text is still held and edited, but ensureChecked leaves its findings empty and formatting
  // gives no edits.
  bool tooLarge = false;
  // The findings of the text as it is, once checked.
  bool checked = false;
  std::vector<Diagnostic> findings;
  FindingsNotKept notKept;
  bool published = false;  // those findings are published
};

// The field of an object, or InvalidParams naming it.
const json& field(const json& object, const char* name) {
  if (!object.is_object() || !object.contains(name)) {
    throw InvalidParams(std::string("params lack '") + name + "'");
  }
  // The reference points into object, which must outlive its use; the callers pass params or parts
  // of it, which handle keeps until the method is done.
  return object.at(name);
}
std::string textField(const json& object, const char* name) {
  const json& value = field(object, name);
  if (!value.is_string()) throw InvalidParams(std::string("'") + name + "' is not a string");
  return value.get<std::string>();
}
std::int64_t integerField(const json& object, const char* name) {
  const json& value = field(object, name);
  // A fraction is refused even when it is whole: 3 passes, while 3.0 is parsed as a floating-point
  // number and throws.
  if (!value.is_number_integer()) {
    throw InvalidParams(std::string("'") + name + "' is not an integer");
  }
  return value.get<std::int64_t>();
}

// Whether a message is the exit notification, after which nothing is read.
bool isExit(const IncomingMessage& message) {
  // An "exit" with an id is a request and does not end the session. The reader and run both use
  // this test, so they agree on which message is the last; joining the reader relies on that.
  return message.kind == IncomingMessage::Kind::kMessage && message.body().is_object() &&
         !message.body().contains("id") && message.body().value("method", json()) == "exit";
}

// Used by one thread, so documents_ and the flags need no lock. run drives it: handle sends
// messages with an id to answer and those without to notice, and what they produce leaves through
// send.
class LanguageServer {
 public:
  LanguageServer(std::ostream& out, MessageQueue& queue, const LanguageServerOptions& options)
      : out_(out), queue_(queue), options_(options) {
    style_.rulesPage = options.rulesPage;
  }

  // What serveLanguage needs in order to finish: the exit status, and whether joining the reader
  // returns soon or could block on input.
  struct Ending {
    int status = 0;
    bool readerStopped = true;  // the reader has read its last message
  };

  // Handles messages until exit, the end of the input or a failed write.
  Ending run() {
    for (;;) {
      IncomingMessage message;
      if (!queue_.tryPop(&message)) {
        // Publishes one document per turn and then looks at the queue again, so that a message
        // which came in meanwhile is not held up by further checks. False means that nothing is
        // left to publish or that an edit is waiting: pop blocks in the first case and returns at
        // once in the second.
        if (publishOneStale()) continue;
        message = queue_.pop();
      }
      if (message.kind == IncomingMessage::Kind::kEnd) return {0, true};
      if (isExit(message)) return {shutdown_ ? 0 : 1, true};
      handle(message);
      // A stream that has failed stays failed until it is cleared, so this one test finds a write
      // that went wrong anywhere inside handle.
      if (!out_.good()) return {1, false};
    }
  }

 private:
  void handle(const IncomingMessage& message) {
    switch (message.kind) {
      case IncomingMessage::Kind::kEnd:
        return;
      case IncomingMessage::Kind::kNotJson:
        // No id can be read from such a body, so the error carries a null id, as JSON-RPC asks.
        respondError(nullptr, kParseError, message.problem);
        return;
      case IncomingMessage::Kind::kFramingError:
        log(kMessageError, "kivcam-host lsp: " + message.problem);
        return;
      case IncomingMessage::Kind::kTooLarge:
        respondError(nullptr, kInvalidRequest, message.problem);
        show(kMessageError, "kivcam-host lsp: " + message.problem);
        return;
      case IncomingMessage::Kind::kMessage:
        break;
    }
    const json& body = message.body();
    if (!body.is_object()) {
      respondError(nullptr, kInvalidRequest, "a message that is not a JSON object");
      return;
    }
    const auto idAt = body.find("id");
    const json id = idAt != body.end() ? *idAt : json();
    const bool request = idAt != body.end();
    // A null id is refused here too: the key is present, so the message counts as a request, but
    // null is neither a string nor an integer. The error then goes out with a null id, since the
    // one given cannot be used.
    if (request && !id.is_string() && !id.is_number_integer()) {
      respondError(nullptr, kInvalidRequest, "a request id that is neither a number nor a text");
      return;
    }
    const auto methodAt = body.find("method");
    if (methodAt == body.end()) {
      // A response to a request of the server's: it sends none that wait.
      if (!request) respondError(nullptr, kInvalidRequest, "a message without a method");
      return;
    }
    if (!methodAt->is_string()) {
      respondError(id, kInvalidRequest, "a method that is not a text");
      return;
    }
    const std::string method = methodAt->get<std::string>();
    // Absent params become an empty object, so a method that needs a field fails in field with an
    // error that names it.
    const json params = body.contains("params") ? body["params"] : json::object();
    try {
      if (request) {
        answer(id, method, params);
      } else {
        notice(method, params);
      }
    } catch (const InvalidParams& e) {
      // The failure ends this message and not the session. A request must get a response, so it
      // gets the error; a notification has none, so the problem goes to the client's log. Errors
      // thrown by the JSON library are treated the same way below.
      if (request) {
        respondError(id, kInvalidParams, method + ": " + e.what());
      } else {
        log(kMessageError, "kivcam-host lsp: " + method + ": " + e.what());
      }
    } catch (const json::exception& e) {
      if (request) {
        respondError(id, kInvalidParams, method + ": " + e.what());
      } else {
        log(kMessageError, "kivcam-host lsp: " + method + ": " + e.what());
      }
    }
  }

  // Gates requests by the session's state, in this order: initialize once, nothing else before it,
  // nothing after shutdown. A second initialize is refused as a repeat even after shutdown. A
  // result is built before respond is called, so a handler that throws has sent nothing yet, and
  // the error from handle is the single response.
  void answer(const json& id, const std::string& method, const json& params) {
    if (method == "initialize") {
      if (initialized_) {
        respondError(id, kInvalidRequest, "initialize is sent once");
        return;
      }
      initialized_ = true;
      respond(id, initialize(params));
      return;
    }
    if (!initialized_) {
      respondError(id, kServerNotInitialized, method + " before initialize");
      return;
    }
    if (shutdown_) {
      respondError(id, kInvalidRequest, method + " after shutdown");
      return;
    }
    if (method == "shutdown") {
      shutdown_ = true;
      // There is no value to give, but the response still needs a result member, so it is null.
      respond(id, nullptr);
    } else if (method == "textDocument/hover") {
      respond(id, hover(params));
    } else if (method == "textDocument/completion") {
      respond(id, completion(params));
    } else if (method == "textDocument/codeAction") {
      respond(id, codeActions(params));
    } else if (method == "textDocument/formatting") {
      respond(id, formatting(params));
    } else {
      respondError(id, kMethodNotFound, "no method '" + method + "'");
    }
  }

  // One that comes after shutdown is dropped silently, where answer would send an error, because a
  // notification gets no reply.
  void notice(const std::string& method, const json& params) {
    // Before initialize, notifications are dropped (exit aside); unknown
    // ones, "$/" or not, are ignored.
    if (!initialized_ || shutdown_) return;
    if (method == "textDocument/didOpen") {
      didOpen(params);
    } else if (method == "textDocument/didChange") {
      didChange(params);
    } else if (method == "textDocument/didSave") {
      didSave(params);
    } else if (method == "textDocument/didClose") {
      didClose(params);
    }
  }

  json initialize(const json& params) {
    // UTF-8 where the client offers it, else the protocol's UTF-16.
    const json* capabilities =
        params.is_object() && params.contains("capabilities") ? &params["capabilities"] : nullptr;
    style_.encoding = PositionEncoding::kUtf16;
    if (capabilities != nullptr && capabilities->is_object()) {
      const json general = capabilities->value("general", json::object());
      const json offered =
          general.is_object() ? general.value("positionEncodings", json::array()) : json();
      if (offered.is_array()) {
        // The place in the list does not matter: "utf-16" followed by "utf-8" still selects UTF-8.
        for (const json& encoding : offered) {
          if (encoding == "utf-8") style_.encoding = PositionEncoding::kUtf8;
        }
      }
      const json textDocument = capabilities->value("textDocument", json::object());
      const json hover =
          textDocument.is_object() ? textDocument.value("hover", json::object()) : json::object();
      const json formats =
          hover.is_object() ? hover.value("contentFormat", json::array()) : json::array();
      // Here the order does matter, as the client lists its preferred format first: "plaintext"
      // followed by "markdown" gives plain text.
      style_.markdown = formats.is_array() && !formats.empty() && formats[0] == "markdown";
    }
    // A change value of 2 is the protocol's incremental sync, which is why didChange accepts
    // ranges. The encoding reported must be the one kept in style_, because the client counts its
    // characters by it.
    return {{"capabilities",
             {{"positionEncoding", style_.encoding == PositionEncoding::kUtf8 ? "utf-8" : "utf-16"},
              {"textDocumentSync",
               {{"openClose", true}, {"change", 2}, {"save", {{"includeText", false}}}}},
              {"hoverProvider", true},
              {"completionProvider", {{"triggerCharacters", json::array()}}},
              {"codeActionProvider", {{"codeActionKinds", {"quickfix", kFixAllKind}}}},
              {"documentFormattingProvider", true}}},
            {"serverInfo", {{"name", "kivcam-host"}, {"version", kivcamVersion()}}}};
  }

  // --- documents ---

  void didOpen(const json& params) {
    const json& item = field(params, "textDocument");
    const std::string uri = textField(item, "uri");
    // A uri that is opened again starts afresh: the entry is reused, but its text, flags and
    // findings are reset, so a document that is still too large is announced again.
    OpenDocument& doc = documents_[uri];
    doc = OpenDocument();
    doc.name = uriFileName(uri);
    doc.version = integerField(item, "version");
    // Leaves the document unpublished, which is what makes publishOneStale pick it up.
    setText(uri, doc, textField(item, "text"));
  }

  void didChange(const json& params) {
    const json& item = field(params, "textDocument");
    const std::string uri = textField(item, "uri");
    OpenDocument* doc = find(uri);
    if (doc == nullptr) {
      log(kMessageWarning, "kivcam-host lsp: didChange of a document not open: " + uri);
      return;
    }
    const json& changes = field(params, "contentChanges");
    if (!changes.is_array()) throw InvalidParams("'contentChanges' is not an array");
    // The changes apply in order, each range counted in the text the ones before it left. With
    // "abc", inserting "x" at 0:0 gives "xabc"; replacing 0:1 to 0:2 by "y" then gives "xybc", so
    // the "a" is replaced and not the "b".
    for (const json& change : changes) {
      std::string text = textField(change, "text");
      if (!change.contains("range")) {
        // Without a range the text is the whole document. Its size is not tested here: textChanged
        // marks one that is too large, and it is held unchecked.
        setText(uri, *doc, std::move(text));
        continue;
      }
      const json& range = change["range"];
      std::size_t begin = 0;
      std::size_t end = 0;
      const bool startInside = offsetOf(doc->text, field(range, "start"), &begin);
      const bool endInside = offsetOf(doc->text, field(range, "end"), &end);
      if (!startInside || !endInside) {
        // Past the last line is the document's end; the client is told,
        // since its text and the server's may now differ.
        if (!startInside) begin = doc->text.size();
        if (!endInside) end = doc->text.size();
        log(kMessageWarning,
            "kivcam-host lsp: a change of " + doc->name + " past its last line, taken at its end");
      }
      // From here on end - begin cannot wrap around in the unsigned arithmetic below.
      if (end < begin) std::swap(begin, end);
      // The held text may exceed the checked size by 1 MiB, so a document can grow past the limit
      // and come back by edits. With a limit of 1000 the bound is 1049576: a 900-byte text with
      // 100 bytes replaced by 250 becomes 1050, which is taken but marked too large.
      if (doc->text.size() - (end - begin) + text.size() > options_.maxDocumentBytes + (1 << 20)) {
        show(kMessageError, "kivcam-host lsp: " + doc->name + " " +
                                tooLargeProblem(options_.maxDocumentBytes) +
                                ": the change is not taken");
        continue;
      }
      doc->text.replace(begin, end, text);
      textChanged(uri, *doc);
    }
    doc->version = integerField(item, "version");
  }

  void didSave(const json& params) {
    const std::string uri = textField(field(params, "textDocument"), "uri");
    OpenDocument* doc = find(uri);
    // initialize asks for saves without the text, and a save without it changes nothing here,
    // since findings depend on the text held. A client that sends the text anyway has it taken as
    // the whole document.
    if (doc != nullptr && params.contains("text") && params["text"].is_string()) {
      setText(uri, *doc, params["text"].get<std::string>());
    }
  }

  void didClose(const json& params) {
    const std::string uri = textField(field(params, "textDocument"), "uri");
    if (documents_.erase(uri) == 0) return;
    // The empty list takes the closed document's findings off the client's display, where they
    // would otherwise stay.
    notify("textDocument/publishDiagnostics", {{"uri", uri}, {"diagnostics", json::array()}});
  }

  void setText(const std::string& uri, OpenDocument& doc, std::string text) {
    doc.text.assign(std::move(text));
    textChanged(uri, doc);
  }

  // Must follow each change of doc.text. Without it the old findings would pass for current ones,
  // and their places would be applied to a text that has moved under them.
  void textChanged(const std::string& uri, OpenDocument& doc) {
    doc.checked = false;
    doc.published = false;
    doc.findings.clear();
    const bool tooLarge = doc.text.size() > options_.maxDocumentBytes;
    // Warns when the limit is crossed, not at each edit above it: with a limit of 1000, the sizes
    // 990, 1010 and 1020 warn once, and a fall to 980 followed by 1005 warns again.
    if (tooLarge && !doc.tooLarge) {
      show(kMessageWarning, "kivcam-host lsp: " + doc.name + " " +
                                tooLargeProblem(options_.maxDocumentBytes) +
                                ": it is not checked (" + uri + ")");
    }
    doc.tooLarge = tooLarge;
  }

  // The pointer goes into documents_ and stays good until that uri is erased: a std::map does not
  // move its entries when others come or go.
  OpenDocument* find(const std::string& uri) {
    const auto at = documents_.find(uri);
    return at == documents_.end() ? nullptr : &at->second;
  }

  OpenDocument& documentOf(const json& params, std::string* uri) {
    *uri = textField(field(params, "textDocument"), "uri");
    OpenDocument* doc = find(*uri);
    if (doc == nullptr) throw InvalidParams("no open document " + *uri);
    return *doc;
  }

  // There are two ways to fail. False is a position outside the text, and the caller decides:
  // didChange uses the end of the text, positionIn and codeActions refuse. A malformed position
  // throws InvalidParams instead.
  bool offsetOf(const TextDocument& text, const json& position, std::size_t* offset) const {
    const TextPosition at{integerField(position, "line"), integerField(position, "character")};
    return text.offsetOf(at, style_.encoding, offset);
  }

  // The offset of params' position, or InvalidParams for one outside.
  std::size_t positionIn(const OpenDocument& doc, const json& params) const {
    const json& position = field(params, "position");
    std::size_t offset = 0;
    if (!offsetOf(doc.text, position, &offset)) {
      throw InvalidParams("position " + std::to_string(integerField(position, "line")) + ":" +
                          std::to_string(integerField(position, "character")) +
                          " is outside the document (" + std::to_string(doc.text.lineCount()) +
                          " lines)");
    }
    return offset;
  }

  // The findings of the document as it is.
  void ensureChecked(OpenDocument& doc) {
    // A hover, a code action or the publishing turn may get here first; that one pays for the
    // check and the others reuse it until the text changes.
    if (doc.checked) return;
    doc.findings.clear();
    doc.notKept = {};
    // A document that is too large ends up checked with no findings, so an empty list is published
    // and clears what the client showed before.
    if (!doc.tooLarge) {
      // As many as check keeps under a limit: a file with a finding every
      // line still makes a list a client can take.
      FindingLimit limit;
      limit.maxErrors = static_cast<int>(kMaxKeptFindings);
      ConfigCheck check = checkConfiguration(doc.text.text(), doc.name, false, limit);
      doc.findings = std::move(check.diagnostics);
      doc.notKept = check.notKept;
    }
    doc.checked = true;
  }

  // Checks and publishes one document whose findings are not published;
  // false when there is none. A check that a waiting change has made stale
  // is not published.
  bool publishOneStale() {
    for (auto& [uri, doc] : documents_) {
      if (doc.published) continue;
      ensureChecked(doc);
      // Asked after the check, since messages may have arrived while it ran. The findings stay in
      // the document, so if the waiting change turns out to leave the text alone, a later turn
      // publishes them without a new check.
      if (queue_.changeWaitingFor(uri)) return false;
      publish(uri, doc);
      return true;
    }
    return false;
  }

  void publish(const std::string& uri, OpenDocument& doc) {
    doc.published = true;
    notify("textDocument/publishDiagnostics",
           {{"uri", uri},
            {"version", doc.version},
            {"diagnostics", diagnosticsJson(doc.text, uri, doc.findings, style_)}});
    // What the limit cut off is counted and not listed: 3 errors and 4 warnings left out are
    // logged as 7 more findings.
    const std::int64_t left = doc.notKept.errors + doc.notKept.warnings;
    if (left > 0) {
      log(kMessageLog, "kivcam-host lsp: " + doc.name + ": " + std::to_string(left) +
                           " more findings not shown (kivcam-host check lists them)");
    }
  }

  // --- requests ---

  json hover(const json& params) {
    std::string uri;
    OpenDocument& doc = documentOf(params, &uri);
    // Resolved before the check, so that a bad position fails without paying for one.
    const std::size_t offset = positionIn(doc, params);
    ensureChecked(doc);
    const std::string text = hoverText(doc.text, doc.name, doc.findings, offset, style_);
    // A null result is the protocol's way to say that there is no hover at this position.
    if (text.empty()) return nullptr;
    return {{"contents", {{"kind", style_.markdown ? "markdown" : "plaintext"}, {"value", text}}}};
  }

  json completion(const json& params) {
    std::string uri;
    OpenDocument& doc = documentOf(params, &uri);
    // Works from the text and the offset alone, so it does not wait for a check.
    return completionJson(doc.text, positionIn(doc, params), style_);
  }

  json codeActions(const json& params) {
    std::string uri;
    OpenDocument& doc = documentOf(params, &uri);
    const json& range = field(params, "range");
    std::size_t begin = 0;
    std::size_t end = 0;
    if (!offsetOf(doc.text, field(range, "start"), &begin) ||
        !offsetOf(doc.text, field(range, "end"), &end)) {
      throw InvalidParams("a range outside the document (" + std::to_string(doc.text.lineCount()) +
                          " lines)");
    }
    if (end < begin) std::swap(begin, end);
    ensureChecked(doc);
    // The kinds asked for: a kind is given when it or a kind above it is.
    const json context = params.value("context", json::object());
    const json only = context.is_object() ? context.value("only", json()) : json();
    // Without an "only" list both kinds are wanted; an empty list wants neither. The added dot
    // keeps the match to whole segments: "quickfix" is given for "quickfix" but not for "quick",
    // because it does not start with "quick.".
    const auto wanted = [&only](const std::string& kind) {
      if (!only.is_array()) return true;
      return std::any_of(only.begin(), only.end(), [&kind](const json& k) {
        if (!k.is_string()) return false;
        const std::string asked = k.get<std::string>();
        return kind == asked || kind.rfind(asked + ".", 0) == 0;
      });
    };
    json actions = wanted("quickfix")
                       ? codeActionsJson(doc.text, uri, doc.findings, begin, end, style_)
                       : json::array();
    if (wanted(kFixAllKind)) {
      json fixAll = fixAllJson(doc.text, uri, doc.findings, style_);
      // A null stands for no such action and is left out, so the client does not find a null among
      // the actions.
      if (!fixAll.is_null()) actions.push_back(std::move(fixAll));
    }
    return actions;
  }

  json formatting(const json& params) {
    std::string uri;
    OpenDocument& doc = documentOf(params, &uri);
    // An empty list of edits is a valid answer that leaves the text as it is.
    if (doc.tooLarge) return json::array();
    return textEditsJson(doc.text, formattingEdits(doc.text, doc.name), style_);
  }

  // --- output ---

  void send(const json& message) {
    // After a failed write nothing more is sent, since the stream may have stopped in the middle
    // of a message. The failure is not returned from here: run sees it through out_.good().
    if (out_.good()) writeMessage(out_, message);
  }
  void respond(const json& id, json result) {
    send({{"jsonrpc", "2.0"}, {"id", id}, {"result", std::move(result)}});
  }
  void respondError(const json& id, int code, const std::string& message) {
    send({{"jsonrpc", "2.0"}, {"id", id}, {"error", {{"code", code}, {"message", message}}}});
  }
  void notify(const char* method, json params) {
    send({{"jsonrpc", "2.0"}, {"method", method}, {"params", std::move(params)}});
  }
  void log(int type, const std::string& message) {
    notify("window/logMessage", {{"type", type}, {"message", message}});
  }
  void show(int type, const std::string& message) {
    notify("window/showMessage", {{"type", type}, {"message", message}});
  }

  std::ostream& out_;
  MessageQueue& queue_;
  LanguageServerOptions options_;
  ProtocolStyle style_;
  bool initialized_ = false;
  bool shutdown_ = false;
  // Keyed by the uri exactly as the client wrote it: two spellings of one file are two documents.
  std::map<std::string, OpenDocument> documents_;
};

}  // namespace

int serveLanguage(std::istream& in, std::ostream& out, const LanguageServerOptions& options) {
  // Shared with the reader, which may outlive this call (see below).
  const auto queue = std::make_shared<MessageQueue>();
  // A body holds the document's text as a JSON string: room for its escapes.
  const std::uint64_t maxBody = options.maxDocumentBytes + options.maxDocumentBytes / 4 + (1 << 20);
  std::thread reader([queue, &in, maxBody] {
    MessageReader messages(in, maxBody);
    for (;;) {
      IncomingMessage message = messages.next();
      // Decided before the push, because the move takes the contents out of message. The last
      // message is pushed as well, since run needs it to return.
      const bool last = message.kind == IncomingMessage::Kind::kEnd || isExit(message);
      if (!queue->push(std::move(message)) || last) break;
    }
  });
  LanguageServer server(out, *queue, options);
  const LanguageServer::Ending ending = server.run();
  // The reader has stopped at exit and at the end of the input; when the
  // server stops for a write that failed (the client gone), it may still wait
  // for input, and the process ends without it: it stops at its next message.
  if (ending.readerStopped) {
    // Returns soon: the message that ended run is the one after which the reader leaves its loop.
    reader.join();
  } else {
    // Makes the reader's next push fail, so the detached thread ends instead of filling a queue
    // that nobody empties.
    queue->close();
    reader.detach();
  }
  return ending.status;
}

}  // namespace kivhost
