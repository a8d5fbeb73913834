// folixa-lsp's server: reads messages from the editor, answers them, and publishes the
// findings of the documents it has open.
//
// Three threads: the reader (the caller's) takes each message off the input, answers what
// cannot wait ($/cancelRequest, a body that is not JSON) and queues the rest; the
// dispatcher handles them in order; the checker works out findings, so that a long check
// never holds up an answer.
#pragma once

#include <memory>
#include <string>

#include "expander/clock.h"
#include "textio/byte_stream.h"

namespace folixa::lsp {

struct ServerOptions {
  // The folder the server was started in: the workspace when the editor names none.
  std::string working_folder;
  // Checks and answers on threads of their own; without them every message is handled, and
  // its findings published, before the next is read (the fuzz target's way).
  bool threads = true;
};

// Serves `in` and `out` until the editor sends exit or the input ends; `log` receives a
// line for anything that goes wrong with the input. Returns the exit status: 0 after
// shutdown and exit, 1 otherwise.
int serve(ByteSource& in, ByteSink& out, ByteSink& log, const Reloj& reloj,
          const ServerOptions& options);

}  // namespace folixa::lsp
