// The run: command line, macro file, source, destination, expansion, exit status.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "expander/clock.h"
#include "textio/byte_stream.h"

namespace folixa {

// Runs folixa on the arguments that follow the program's name, printing to `console`, with
// the date from `clock` (a clock that was rejected stops the run).
// Returns the exit status: 0 after a complete run, 1 after any error.
int run_folixa(const std::vector<std::string>& arguments, ByteSink& console,
               const ClockChoice& clock);

// Reports, with nothing allocated, that there is no memory even to start: the banner and
// "No hay memoria!". Returns the exit status, 1.
int no_memory_to_start(ByteSink& console);

}  // namespace folixa
