// `kivcam-host lsp`: a language server (protocol 3.17) over a pair of
// streams. One thread reads and frames the messages; the other answers them
// in order and checks each changed document once the messages that came
// before it are handled, so that a burst of changes is checked once, and a
// check whose document has changed since is never published.
#ifndef KIVCAM_HOST_LSP_LANGUAGE_SERVER_H
#define KIVCAM_HOST_LSP_LANGUAGE_SERVER_H

#include <cstdint>
#include <istream>
#include <ostream>
#include <string>

#include "host/text/text_file.h"

namespace kivhost {

struct LanguageServerOptions {
  // The largest document checked, as check reads a file; a larger one is
  // held but not checked, and the user is told.
  std::uint64_t maxDocumentBytes = kMaxReadBytes;
  // The address of the page that explains the rules ("": no links).
  std::string rulesPage;
};

// Serves until the client sends exit or the input ends; answers the exit
// status: 0 for exit after shutdown and for the end of the input (the client
// gone), 1 for exit without shutdown (the protocol's rule) or when the
// output cannot be written (which main then reports as 2). In that last case
// the reader may still be waiting for input when this returns: in must live
// as long as the process (standard input does).
int serveLanguage(std::istream& in, std::ostream& out, const LanguageServerOptions& options);

}  // namespace kivhost

#endif  // KIVCAM_HOST_LSP_LANGUAGE_SERVER_H
