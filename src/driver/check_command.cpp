/*
 * Turns a command line into one checking run and an exit status. The arguments are settled first,
 * then the clock, so a refused option or date ends the run before any file is checked. The report
 * is built on the printer, which writes to `out`; usage and failure messages go to `errors`.
 */
#include "driver/check_command.h"

#include <new>
#include <string_view>

#include "check/checker.h"
#include "check/messages.h"
#include "check/printer.h"
#include "check/report.h"
#include "driver/diagnostic_options.h"

namespace folixa {

namespace {

namespace msg = check_messages;

constexpr int kClean = 0;
constexpr int kFound = 1;
constexpr int kBadCommandLine = 2;

// Closes the sink after the text, so this must be the last thing written to it.
void say(ByteSink& sink, std::string_view text) {
  sink.write(text.data(), text.size());
  sink.close();
}

}  // namespace

int check_no_memory_to_start(ByteSink& errors) {
  say(errors, msg::kNoMemory);
  return kFound;
}

int run_folixa_check(const std::vector<std::string>& arguments, ByteSink& out, ByteSink& errors,
                     const ClockChoice& clock) {
  const CommandLine line = read_command_line(arguments, OptionSet::kCheck);
  switch (line.outcome) {
    case CommandLine::Outcome::kOperands:
      break;
    case CommandLine::Outcome::kHelp:
      say(out, msg::help());
      return kClean;
    case CommandLine::Outcome::kVersion:
      say(out, msg::version(FOLIXA_VERSION));
      return kClean;
    case CommandLine::Outcome::kUnknownOption:
    case CommandLine::Outcome::kBadValue:
      say(errors,
          (line.outcome == CommandLine::Outcome::kBadValue ? msg::bad_option_value(line.refused)
                                                           : msg::unknown_option(line.refused)) +
              std::string(msg::kUsage));
      return kBadCommandLine;
  }
  const DiagnosticOptions& options = line.options;
  const std::vector<std::string>& files = line.operands;
  if (files.empty()) {
    say(errors, std::string(msg::kMissingMacroFile) + std::string(msg::kUsage));
    return kBadCommandLine;
  }
  // The date folixa would write is part of what it would do: a value it refuses stops it.
  if (!clock.reloj) {
    say(errors, msg::invalid_source_date_epoch(clock.rejected));
    return kFound;
  }
  check::CompilerFormat printer(out, options.print);
  check::Report report(printer, options.warnings_are_errors);
  // Two levels, because handlers of one try do not catch what a sibling throws: should the flush
  // after bad_alloc throw OutputFailed, the outer handler still takes it.
  try {
    try {
      // With operands `m a b`, `m` is the macro file and `a` and `b` are the pages; with `m` alone
      // the page list is empty.
      check::check_site(files.front(), {files.begin() + 1, files.end()}, report, *clock.reloj);
    } catch (const std::bad_alloc&) {
      printer.flush();
      say(errors, msg::kNoMemory);
      return kFound;
    }
    printer.flush();
  } catch (const check::OutputFailed&) {
    // A reader that went away: nothing more is worth checking.
    say(errors, msg::kCannotWriteOutput);
    return kFound;
  }
  // A failed close gives status 1 even when the report holds no error.
  if (!out.close()) {
    say(errors, msg::kCannotWriteOutput);
    return kFound;
  }
  return report.failed() ? kFound : kClean;
}

}  // namespace folixa
