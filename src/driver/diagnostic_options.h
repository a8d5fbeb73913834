// The options that say how findings are printed, as GCC spells them, shared by the programs
// that print findings: -Werror, -fdiagnostics-column-unit=display|byte and
// -f[no-]diagnostics-show-caret.
#pragma once

#include <string>
#include <string_view>

#include "check/printer.h"

namespace folixa {

struct DiagnosticOptions {
  bool warnings_are_errors = false;
  check::PrintOptions print;
};

enum class OptionTaken : std::uint8_t {
  kNo,       // not one of these options
  kTaken,    // taken into `options`
  kBadValue  // one of them, with a value it does not take
};

OptionTaken take_diagnostic_option(std::string_view argument, DiagnosticOptions& options);

}  // namespace folixa
