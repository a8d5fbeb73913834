// folixa-serve's command line:
//   folixa-serve [--port N] [--bind ADDR] [--editor URL] OUTDIR [-- COMMAND [ARG...]]
#pragma once

#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace folixa::serve {

struct Options {
  int port = 8000;  // when taken, the first free one of the ten after it; 0: any free one
  std::string bind = "127.0.0.1";
  std::string editor;  // empty: places are not links
  std::string outdir;
  std::vector<std::string> command{"make"};
};

// What the command line asks for: a run with its options, or a text to print and the status
// to end with (help, version, a mistake).
struct Answer {
  std::string text;
  int status = 0;
  bool to_error = false;  // standard error rather than standard output
};

std::variant<Options, Answer> parse_options(const std::vector<std::string>& arguments,
                                            const std::string& version);

// The address in the form a URL and a Host header write it: IPv6 in brackets.
std::string url_host(const std::string& address);

}  // namespace folixa::serve
