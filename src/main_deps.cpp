// folixa-deps [OPTION...] ORIGEN MACROS DESTINO: folixa's run, then the page's make rule, for
// rebuilding exactly what an edit affects. The rule goes to standard output, the page's
// findings to standard error, as a compiler's.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "driver/deps_command.h"
#include "textio/files.h"
#include "textio/process.h"

int main(int argc, char** argv) {
  if (!folixa::prepare_process()) return 1;
  const std::vector<std::string> arguments(argv + 1, argv + argc);
  folixa::ConsoleSink findings(stderr, folixa::ConsoleText::kUtf8);
  folixa::StreamSink rule(stdout);
  // The one variable of the environment that is folixa's own; TZ is the system's, read when
  // the clock is made.
  const folixa::ClockChoice clock = folixa::choose_clock(std::getenv("SOURCE_DATE_EPOCH"));
  return folixa::run_folixa_deps(arguments, findings, rule, clock);
}
