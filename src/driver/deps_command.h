// folixa-deps's command line: folixa-deps [OPTION...] ORIGEN MACROS DESTINO
#pragma once

#include <string>
#include <vector>

#include "expander/clock.h"
#include "textio/byte_stream.h"

namespace folixa {

// Writes the page as folixa does, then its make rule on `rule`: the destination, then the
// source, the macro file, every file the expansion copied whole and every file it asked for
// that did not exist, each once in the order first met; then an empty rule for each of those
// files, so that make goes on when one is deleted and builds the page again once a missing
// one exists. The page's findings (in the page and in the bodies it reaches, and what of the
// macro file stops folixa) go to `findings` as folixa-check prints them; folixa's own
// console texts are not shown. A run that stops for a reason that is no finding says it
// there too. Returns folixa's exit status; with -Werror a warning fails the page as well,
// before the destination is touched. A name that make cannot hold stops the run once the
// page is written, with no rule.
int run_folixa_deps(const std::vector<std::string>& arguments, ByteSink& findings, ByteSink& rule,
                    const ClockChoice& clock);

}  // namespace folixa
