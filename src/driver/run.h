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

// Runs folixa, the destination written just the same, and after a complete run writes to
// `rule` the page's make rule: the destination, then the source, the macro file and every
// file the expansion copied whole, in the order first met, each once; then an empty rule for
// every file copied, so that make goes on when one is deleted. A name that make cannot hold
// stops the run once the page is written, with no rule. Returns the exit status.
int run_folixa_deps(const std::vector<std::string>& arguments, ByteSink& console, ByteSink& rule,
                    const ClockChoice& clock);

}  // namespace folixa
