// folixa-check [OPTION...] MACROS [PAGE...]: finds every problem of a macro file and of the
// pages expanded with it, each with its place, writing no file.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "driver/check_command.h"
#include "textio/files.h"
#include "textio/process.h"

int main(int argc, char** argv) {
  if (!folixa::prepare_process()) return 1;
  folixa::StreamSink out(stdout);
  folixa::ConsoleSink errors(stderr, folixa::ConsoleText::kUtf8);
  if (!folixa::room_for_exceptions()) return folixa::check_no_memory_to_start(errors);
  const std::vector<std::string> arguments(argv + 1, argv + argc);
  // The one variable of the environment that folixa reads.
  const folixa::ClockChoice clock = folixa::choose_clock(std::getenv("SOURCE_DATE_EPOCH"));
  return folixa::run_folixa_check(arguments, out, errors, clock);
}
