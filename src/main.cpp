// folixa ORIGEN MACROS DESTINO: expands the macros of a document.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "driver/run.h"
#include "textio/files.h"
#include "textio/process.h"

int main(int argc, char** argv) {
  if (!folixa::prepare_process()) return 1;
  folixa::ConsoleSink console(stdout);
  if (!folixa::room_for_exceptions()) return folixa::no_memory_to_start(console);
  const std::vector<std::string> arguments(argv + 1, argv + argc);
  // The one variable of the environment that is folixa's own; TZ is the system's, read when
  // the clock is made.
  const folixa::ClockChoice clock = folixa::choose_clock(std::getenv("SOURCE_DATE_EPOCH"));
  return folixa::run_folixa(arguments, console, clock);
}
