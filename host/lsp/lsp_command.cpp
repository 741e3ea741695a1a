// kivcam-host lsp [--stdio]: serves the language server protocol on standard
// input and output, for an editor to start; its log goes to standard error.
#include "host/lsp/lsp_command.h"

#include <filesystem>
#include <iostream>

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#else
#include <csignal>
#endif

#include "host/lsp/language_server.h"
#include "host/program/program_path.h"
#include "host/report/diagnostic_sarif.h"

namespace kivhost {
namespace {

const char kLspSummary[] =
    "Serves the Language Server Protocol on standard input and output, for an editor to "
    "start: check's findings as you type, with their rules, quick fixes from the fix-its, "
    "hover, keyword completion and formatting of the records.";

struct LspOptions {
  bool stdio = false;
  int maxBytes = 0;  // 0: what check reads
};

void declareLspOptions(CommandLine& line, LspOptions* options) {
  line.flag("--stdio", &options->stdio,
            "serve on standard input and output (the default and only way; clients pass it)");
  line.integer("--max-bytes", &options->maxBytes, "BYTES", 1, 0x7FFFFFFF,
               "check documents of at most BYTES bytes (default: 536870912, the most check "
               "reads)",
               "takes a whole number of bytes");
  line.footer(
      "exit status: 0 after shutdown and exit, or when the client closes the input;\n"
      "1 for exit without shutdown; 2 usage errors, or an output that cannot be written\n");
}

// The explanations of the rules: the user guide shipped beside the program.
std::string rulesPage() {
  const std::string guide = userGuidePath();
  std::error_code error;
  if (!std::filesystem::is_regular_file(pathOf(guide), error)) return {};
  return fileUri(guide);
}

}  // namespace

CommandOverview lspOverview() {
  return overviewOf("lsp", kLspSummary, declareLspOptions);
}

int lspCommand(const Arguments& args, std::ostream& out, std::ostream& err) {
  LspOptions options;
  CommandLine line("lsp", kLspSummary);
  declareLspOptions(line, &options);
  if (const std::optional<int> status = line.parse(args, out, err)) return *status;
#if defined(_WIN32)
  // The messages' bytes as they are: no line ends translated either way.
  _setmode(_fileno(stdin), _O_BINARY);
  _setmode(_fileno(stdout), _O_BINARY);
#else
  // A client gone mid-message is a write that fails, which ends the server,
  // not a signal that kills it.
  std::signal(SIGPIPE, SIG_IGN);
#endif
  LanguageServerOptions server;
  if (options.maxBytes > 0 && static_cast<std::uint64_t>(options.maxBytes) < kMaxReadBytes) {
    server.maxDocumentBytes = static_cast<std::uint64_t>(options.maxBytes);
  }
  server.rulesPage = rulesPage();
  return serveLanguage(std::cin, out, server);
}

}  // namespace kivhost
