// The command line of the programs that print findings: the options that say how findings
// are printed, as GCC spells them (-Werror, -fdiagnostics-column-unit=display|byte,
// -f[no-]diagnostics-show-caret and -fdiagnostics-parseable-fixits), for folixa-deps the
// options of a build (-fpermissive, -fmacros-checked), --help, --version and operands, "--"
// ending the options so that an operand may start with "-".
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "check/printer.h"

namespace folixa {

struct DiagnosticOptions {
  bool warnings_are_errors = false;
  check::PrintOptions print;
  // folixa-deps: findings do not fail the page, whose status is folixa's own.
  bool permissive = false;
  // folixa-deps: the build checks the macro file in a step of its own, which says what does
  // not depend on the page once for every page.
  bool macros_checked = false;
};

// Which options a program takes besides those of the findings' printing.
enum class OptionSet : std::uint8_t { kCheck, kBuild };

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

CommandLine read_command_line(const std::vector<std::string>& arguments, OptionSet set);

}  // namespace folixa
