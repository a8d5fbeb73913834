/*
 * Sorts arguments, left to right, into options, operands or an early outcome. The loop settles
 * help, version, operands and "--" itself and offers what remains to a helper, which sets a field
 * of the options or answers why not; the loop turns a refusal into the outcome. Of two options
 * that set the same field, the later wins.
 */
#include "driver/diagnostic_options.h"

#include <string_view>

namespace folixa {

namespace {

enum class OptionTaken : std::uint8_t { kNo, kTaken, kBadValue };

OptionTaken take_diagnostic_option(std::string_view argument, OptionSet set,
                                   DiagnosticOptions& options) {
  constexpr std::string_view kColumnUnit = "-fdiagnostics-column-unit=";
  if (argument == "-Werror") {
    options.warnings_are_errors = true;
  } else if (argument == "-fdiagnostics-parseable-fixits") {
    options.print.parseable_fixits = true;
  } else if (set == OptionSet::kBuild && argument == "-fpermissive") {
    // Under kCheck this test fails and the argument falls through to kNo, so it is refused as
    // unknown.
    options.permissive = true;
  } else if (set == OptionSet::kBuild && argument == "-fmacros-checked") {
    options.macros_checked = true;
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

}  // namespace

CommandLine read_command_line(const std::vector<std::string>& arguments, OptionSet set) {
  CommandLine line;
  bool operands_only = false;
  for (const std::string& argument : arguments) {
    // Tested ahead of operands and options, so "a.txt --help" gives kHelp; an option refused
    // earlier has already ended the loop.
    if (!operands_only && (argument == "--help" || argument == "--version")) {
      line.outcome =
          argument == "--help" ? CommandLine::Outcome::kHelp : CommandLine::Outcome::kVersion;
      return line;
    }
    // A lone "-" is an operand; the size test also keeps front() off an empty argument, which is
    // an operand too.
    if (operands_only || argument.size() < 2 || argument.front() != '-') {
      line.operands.push_back(argument);
      continue;
    }
    if (argument == "--") {
      operands_only = true;
      continue;
    }
    const OptionTaken taken = take_diagnostic_option(argument, set, line.options);
    if (taken == OptionTaken::kTaken) continue;
    line.outcome = taken == OptionTaken::kBadValue ? CommandLine::Outcome::kBadValue
                                                   : CommandLine::Outcome::kUnknownOption;
    line.refused = argument;
    return line;
  }
  return line;
}

}  // namespace folixa
