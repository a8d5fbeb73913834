// folixa-serve's run: parses the command line, builds, serves, watches, rebuilds, until
// Ctrl-C or SIGTERM.
#pragma once

#include <string>
#include <vector>

namespace folixa::serve {

// Runs folixa-serve with the arguments after the program's name; returns the exit status: 0
// after Ctrl-C or SIGTERM (or --help, --version), 1 when it cannot serve, 2 on a bad command
// line.
int run_folixa_serve(const std::vector<std::string>& arguments);

}  // namespace folixa::serve
