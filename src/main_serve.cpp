// folixa-serve [--port N] [--bind ADDR] [--editor URL] OUTDIR [-- COMMAND [ARG...]]: serves
// the site while it rebuilds it, and reloads the pages that show what changed.
#include <string>
#include <vector>

#include "serve/session.h"
#include "textio/process.h"

int main(int argc, char** argv) {
  if (!folixa::prepare_process()) return 1;
  return folixa::serve::run_folixa_serve(std::vector<std::string>(argv + 1, argv + argc));
}
