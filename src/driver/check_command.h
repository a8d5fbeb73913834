// folixa-check's command line: folixa-check [OPTION...] MACROS [PAGE...]
#pragma once

#include <string>
#include <vector>

#include "expander/clock.h"
#include "textio/byte_stream.h"

namespace folixa {

// Runs the checker on the arguments that follow the program's name: findings to `out`,
// usage errors to `errors`. Returns the exit status: 0 when no error was found, 1 when one
// was (with -Werror, also a warning), 2 on a bad command line.
// The date comes from `clock`; a clock that was rejected (SOURCE_DATE_EPOCH) stops the check
// as it stops folixa.
int run_folixa_check(const std::vector<std::string>& arguments, ByteSink& out, ByteSink& errors,
                     const ClockChoice& clock);

// What folixa-check prints to `errors` and returns when it finds no memory to start with.
int check_no_memory_to_start(ByteSink& errors);

}  // namespace folixa
