// The command line of the programs that print findings: the options that say how findings
// are printed, as GCC spells them (-Werror, -fdiagnostics-column-unit=display|byte and
// -f[no-]diagnostics-show-caret), --help, --version and operands, "--" ending the options so
// that an operand may start with "-".
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "check/printer.h"

namespace folixa {

struct DiagnosticOptions {
  bool warnings_are_errors = false;
  check::PrintOptions print;
};

// Reading stops at --help, --version or an option refused.
struct CommandLine {
  enum class Outcome : std::uint8_t {
    kOperands,       // options and operands read
    kHelp,           // --help
    kVersion,        // --version
    kUnknownOption,  // `refused` is none of the options
    kBadValue,       // `refused` is one of them, with a value it does not take
  };
  Outcome outcome = Outcome::kOperands;
  DiagnosticOptions options;
  std::vector<std::string> operands;
  std::string refused;
};

CommandLine read_command_line(const std::vector<std::string>& arguments);

}  // namespace folixa
