// kivcam-host lsp: the language server on standard input and output.
#ifndef KIVCAM_HOST_LSP_LSP_COMMAND_H
#define KIVCAM_HOST_LSP_LSP_COMMAND_H

#include <ostream>

#include "host/program/command_line.h"

namespace kivhost {

int lspCommand(const Arguments& args, std::ostream& out, std::ostream& err);

// The synopsis and summary of `kivcam-host lsp`, for the program's help.
CommandOverview lspOverview();

}  // namespace kivhost

#endif  // KIVCAM_HOST_LSP_LSP_COMMAND_H
