// folixa-deps ORIGEN MACROS DESTINO: the make rule of a page, for rebuilding exactly what an
// edit affects. The rule goes to standard output, every report to standard error.
#include <cstdio>
#include <string>
#include <vector>

#include "driver/run.h"
#include "textio/files.h"
#include "textio/process.h"

int main(int argc, char** argv) {
  if (!folixa::prepare_process()) return 1;
  const std::vector<std::string> arguments(argv + 1, argv + argc);
  folixa::ConsoleSink console(stderr);
  folixa::StreamSink rule(stdout);
  const folixa::SystemClock clock;
  return folixa::run_folixa_deps(arguments, console, rule, clock);
}
