#include "driver/deps_command.h"

#include <new>
#include <optional>

#include "check/checker.h"
#include "check/messages.h"
#include "check/printable.h"
#include "check/printer.h"
#include "check/report.h"
#include "driver/diagnostic_options.h"
#include "driver/make_rule.h"
#include "driver/page.h"
#include "textio/console.h"

namespace folixa {

namespace {

namespace msg = check_messages::deps;

constexpr int kWritten = 0;
constexpr int kFailed = 1;

void say(ByteSink& sink, std::string_view text) {
  sink.write(text.data(), text.size());
  sink.close();
}

struct Operands {
  DiagnosticOptions options;
  std::vector<std::string> files;
};

// The options and the three files; nullopt after saying what is wrong, or after --help or
// --version, with the status to end with.
std::optional<Operands> parse(const std::vector<std::string>& arguments, ByteSink& out,
                              int& status) {
  CommandLine line = read_command_line(arguments, OptionSet::kBuild);
  status = kFailed;
  switch (line.outcome) {
    case CommandLine::Outcome::kOperands:
      break;
    case CommandLine::Outcome::kHelp:
    case CommandLine::Outcome::kVersion:
      say(out,
          line.outcome == CommandLine::Outcome::kHelp ? msg::help() : msg::version(FOLIXA_VERSION));
      status = kWritten;
      return std::nullopt;
    case CommandLine::Outcome::kUnknownOption:
    case CommandLine::Outcome::kBadValue:
      say(out,
          (line.outcome == CommandLine::Outcome::kBadValue ? msg::bad_option_value(line.refused)
                                                           : msg::unknown_option(line.refused)) +
              std::string(msg::kUsage));
      return std::nullopt;
  }
  // Further files are ignored, as folixa ignores further arguments.
  if (line.operands.size() < 3) {
    say(out, std::string(msg::kMissingFiles) + std::string(msg::kUsage));
    return std::nullopt;
  }
  return Operands{line.options, std::move(line.operands)};
}

// Discards folixa's console texts, keeping the last report: what a stop said.
class LastReport final : public ByteSink {
 public:
  bool write(const char* data, std::size_t size) override {
    for (const std::string_view text(data, size); const char byte : text) {
      if (ended_) {
        last_.clear();
        ended_ = false;
      }
      if (byte == '\r') continue;
      if (byte == '\n') {
        ended_ = true;
      } else {
        last_ += byte;
      }
    }
    return true;
  }
  [[nodiscard]] const std::string& last() const { return last_; }

 private:
  std::string last_;
  bool ended_ = false;
};

// Writes the page's make rule: the destination, the source and the macro file, every file
// the page copied and every file it tried to include that did not exist, each of those
// with an empty rule. A name that make would read as another file, or as make syntax, gets
// no rule at all: the reason, or nothing when the rule is written.
std::optional<std::string> write_rule(const Operands& operands, const IncludedFiles& included,
                                      ByteSink& rule) {
  const std::string& origen = operands.files[0];
  const std::string& macros = operands.files[1];
  const std::string& destino = operands.files[2];
  std::vector<std::string> prerequisites = included.copied;
  prerequisites.insert(prerequisites.end(), included.missing.begin(), included.missing.end());
  // An included file is a prerequisite and, in its empty rule, a target.
  std::vector<std::pair<std::string_view, MakePlace>> named = {{destino, MakePlace::kTarget},
                                                               {origen, MakePlace::kPrerequisite},
                                                               {macros, MakePlace::kPrerequisite}};
  for (const std::string& name : prerequisites) {
    named.emplace_back(name, MakePlace::kPrerequisite);
    named.emplace_back(name, MakePlace::kTarget);
  }
  for (const auto& [name, place] : named) {
    if (!make_can_hold(name, place)) return msg::make_cannot_hold(check::printable(name));
  }
  const std::string text = make_rule(destino, {origen, macros}, prerequisites);
  if (!rule.write(text.data(), text.size()) || !rule.close()) {
    return std::string(msg::kCannotWriteRule);
  }
  return std::nullopt;
}

int deps_run(const Operands& operands, check::CompilerFormat& printer, ByteSink& findings,
             ByteSink& rule, const Reloj& reloj) {
  const std::string& origen = operands.files[0];
  const std::string& macros = operands.files[1];
  const std::string& destino = operands.files[2];
  const DiagnosticOptions& options = operands.options;
  const auto fail = [&](std::string_view text) {
    printer.flush();
    say(findings, msg::error(text));
    return kFailed;
  };

  check::Report report(printer, options.warnings_are_errors);
  // Of the macro file, a page says what folixa reports or stops on in it; with a step of the
  // build that checks the macro file, only what stops folixa and what the page's own
  // invocations make the difference to: the rest is said once, by that step.
  const check::MacroFileScope scope =
      options.macros_checked
          ? check::MacroFileScope{check::StructureFindings::kStops,
                                  check::BodyFindings::kPageDependent}
          : check::MacroFileScope{check::StructureFindings::kErrors, check::BodyFindings::kReached};
  check::SiteCheck site(report, reloj, scope);
  if (!site.load_macro_file(macros)) return kFailed;
  const std::optional<SourceText> source = site.read_page(origen);
  if (!source) return kFailed;
  site.page(origen, source->text());
  report.end();

  LastReport quiet;
  IncludedFiles included;
  try {
    Console consola(quiet);
    // A page with an error, as a compiler's object file, is not written; its rule is, so
    // that make builds it again once the cause is gone.
    if (report.failed() && !options.permissive) {
      included = rehearse_page(destino, site.macros(), *source, consola, reloj);
      consola.flush();
      if (const std::optional<std::string> refused = write_rule(operands, included, rule)) {
        return fail(*refused);
      }
      printer.flush();
      return kFailed;
    }
    PageWritten written = PageWritten::kWritten;
    try {
      written = write_page(destino, site.macros(), *source, consola, reloj, &included);
    } catch (const RunStopped&) {
      consola.flush();
      // A recursion or nesting too deep is a finding already, unless the macro file's own
      // check says it.
      if (report.errors(check::Rule::kRecursion) + report.errors(check::Rule::kNesting) > 0) {
        return kFailed;
      }
      return fail(msg::stopped(check::printable(quiet.last())));
    }
    switch (written) {
      case PageWritten::kWritten:
        break;
      case PageWritten::kCannotCreate:
        return fail(msg::cannot_create(check::printable(destino)));
      case PageWritten::kCannotWrite:
        return fail(msg::cannot_write(check::printable(destino)));
      case PageWritten::kNoMemory:
        return fail(msg::kNoMemory);
      case PageWritten::kSourceChanged:
        return fail(msg::source_changed(check::printable(origen)));
    }
  } catch (const std::bad_alloc&) {
    return fail(msg::kNoMemory);
  }

  // What folixa reported of a fragment that the check could open: it could not be read. An
  // error like any other, found once the page was in place.
  for (const std::string& name : included.unreadable) {
    printer.flush();
    say(findings, msg::error(msg::unreadable_include(check::printable(name))));
  }
  if (const std::optional<std::string> refused = write_rule(operands, included, rule)) {
    return fail(*refused);
  }
  printer.flush();
  return included.unreadable.empty() || options.permissive ? kWritten : kFailed;
}

}  // namespace

int run_folixa_deps(const std::vector<std::string>& arguments, ByteSink& findings, ByteSink& rule,
                    const ClockChoice& clock) {
  int status = kFailed;
  const std::optional<Operands> operands = parse(arguments, findings, status);
  if (!operands) return status;
  if (!clock.reloj) {
    say(findings, msg::error(msg::invalid_source_date_epoch(clock.rejected)));
    return kFailed;
  }
  check::CompilerFormat printer(findings, operands->options.print);
  try {
    const int result = deps_run(*operands, printer, findings, rule, *clock.reloj);
    printer.flush();
    findings.close();
    return result;
  } catch (const std::bad_alloc&) {
    say(findings, msg::error(msg::kNoMemory));
    return kFailed;
  }
}

}  // namespace folixa
