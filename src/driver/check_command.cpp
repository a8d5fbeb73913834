#include "driver/check_command.h"

#include <new>
#include <string_view>

#include "check/checker.h"
#include "check/messages.h"
#include "check/printer.h"
#include "check/report.h"

namespace folixa {

namespace {

namespace msg = check_messages;

constexpr int kClean = 0;
constexpr int kFound = 1;
constexpr int kBadCommandLine = 2;

void say(ByteSink& sink, std::string_view text) {
  sink.write(text.data(), text.size());
  sink.close();
}

}  // namespace

int run_folixa_check(const std::vector<std::string>& arguments, ByteSink& out, ByteSink& errors,
                     const Reloj& reloj) {
  bool warnings_are_errors = false;
  std::vector<std::string> files;
  for (const std::string& argument : arguments) {
    if (argument == "--help") {
      say(out, msg::kHelp);
      return kClean;
    }
    if (argument == "--version") {
      say(out, msg::version(FOLIXA_VERSION));
      return kClean;
    }
    if (argument == "-Werror") {
      warnings_are_errors = true;
    } else if (argument.size() > 1 && argument.front() == '-') {
      say(errors, msg::unknown_option(argument) + std::string(msg::kUsage));
      return kBadCommandLine;
    } else {
      files.push_back(argument);
    }
  }
  if (files.empty()) {
    say(errors, std::string(msg::kMissingMacroFile) + std::string(msg::kUsage));
    return kBadCommandLine;
  }
  check::CompilerFormat printer(out);
  check::Report report(printer, warnings_are_errors);
  try {
    check::check_site(files.front(), {files.begin() + 1, files.end()}, report, reloj);
  } catch (const std::bad_alloc&) {
    printer.flush();
    say(errors, msg::kNoMemory);
    return kFound;
  }
  printer.flush();
  if (!out.close()) {
    say(errors, msg::kCannotWriteOutput);
    return kFound;
  }
  return report.failed() ? kFound : kClean;
}

}  // namespace folixa
