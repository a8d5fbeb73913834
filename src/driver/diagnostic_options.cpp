#include "driver/diagnostic_options.h"

namespace folixa {

OptionTaken take_diagnostic_option(std::string_view argument, DiagnosticOptions& options) {
  constexpr std::string_view kColumnUnit = "-fdiagnostics-column-unit=";
  if (argument == "-Werror") {
    options.warnings_are_errors = true;
  } else if (argument == "-fdiagnostics-show-caret") {
    options.print.show_line = true;
  } else if (argument == "-fno-diagnostics-show-caret") {
    options.print.show_line = false;
  } else if (argument.starts_with(kColumnUnit)) {
    const std::string_view unit = argument.substr(kColumnUnit.size());
    if (unit == "display") {
      options.print.columns = check::ColumnUnit::kDisplay;
    } else if (unit == "byte") {
      options.print.columns = check::ColumnUnit::kByte;
    } else {
      return OptionTaken::kBadValue;
    }
  } else {
    return OptionTaken::kNo;
  }
  return OptionTaken::kTaken;
}

}  // namespace folixa
