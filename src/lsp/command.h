// folixa-lsp's command line: folixa-lsp [--stdio]
#pragma once

#include <string>
#include <vector>

#include "expander/clock.h"
#include "textio/byte_stream.h"

namespace folixa::lsp {

// Runs the server on the standard streams given, or answers --help and --version. Returns
// the exit status: 0 after shutdown and exit, 1 otherwise, 2 on a bad command line.
int run_folixa_lsp(const std::vector<std::string>& arguments, ByteSource& in, ByteSink& out,
                   ByteSink& errors, const Reloj& reloj);

}  // namespace folixa::lsp
