// folixa-lsp: the language server of folixa's pages and macro files, for editors.
#include <cstdlib>
#include <string>
#include <vector>

#include "lsp/command.h"
#include "textio/files.h"
#include "textio/process.h"

int main(int argc, char** argv) {
  if (!folixa::prepare_process()) return 1;
  const std::vector<std::string> arguments(argv + 1, argv + argc);
  folixa::DescriptorSource in(0);
  folixa::DescriptorSink out(1);
  folixa::ConsoleSink errors(stderr, folixa::ConsoleText::kUtf8);
  // The one variable of the environment that folixa reads, for the date that hover shows.
  const folixa::ClockChoice clock = folixa::choose_clock(std::getenv("SOURCE_DATE_EPOCH"));
  const folixa::SystemClock local;
  return folixa::lsp::run_folixa_lsp(arguments, in, out, errors,
                                     clock.reloj ? *clock.reloj : local);
}
