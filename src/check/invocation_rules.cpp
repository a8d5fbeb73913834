/*
 * Turns a scanned invocation, together with what its name resolved to, into the findings reported
 * for it. check() looks at the value list first and then branches on the resolution, while
 * malformed() builds the finding for text that the scan could not accept. Two results outlast a
 * call: the outcome of opening each included name, and the suggestion found for each unknown name,
 * so a repeated name costs a lookup instead of another open or search. inclusion_size() reads the
 * first of these, so it knows only names that check() has already met.
 */
#include "check/invocation_rules.h"

#include <cerrno>
#include <cstring>
#include <memory>

#include "check/messages.h"
#include "check/printable.h"
#include "check/suggest.h"
#include "expander/directives.h"
#include "expander/resolution.h"
#include "textio/files.h"

namespace folixa::check {

namespace msg = check_messages;

namespace {

// A byte without a case of its own is named as ':', so a further breaking byte in the scanner
// needs a case here too.
std::string_view breaking_byte_name(char byte) {
  switch (byte) {
    case ' ':
      return msg::kBlank;
    case '\n':
      return msg::kNewline;
    case '\0':
      return msg::kNul;
    case '.':
      return "'.'";
    default:
      return "':'";
  }
}

}  // namespace

// Two ends are in play: the finding's range runs to `what.end`, while the text quoted in the
// message stops at `written_end`, which starts at the culprit and moves past it only where that
// byte can be shown.
Finding InvocationRules::malformed(const Malformed& what, const ScannedText& where) const {
  const char* const text_end = where.text.data() + where.text.size();
  const char* written_end = what.culprit;
  std::string why;
  // A breaking byte that cannot be shown between quotes is named after them.
  std::string_view dropped_after;
  // A known name cut short by what follows it: most likely a forgotten ";".
  bool forgotten_semicolon = false;
  std::string_view nombre;  // as far as the breaking byte
  switch (what.why) {
    case Malformation::kBreakingByte:
      // For "@foo bar" the culprit is the blank at offset 4, so the name is the 4 - 0 - 1 = 3
      // bytes "foo" and the quoted text becomes "@foo " with its blank.
      nombre = {what.at + 1, static_cast<std::size_t>(what.culprit - what.at - 1)};
      if (*what.culprit == '\n' || *what.culprit == '\0') {
        dropped_after = *what.culprit == '\n' ? msg::kTheNewline : msg::kTheNul;
      } else {
        ++written_end;  // the breaking byte goes with the name
      }
      // Only a breaking byte can set this: for the other reasons `nombre` stays empty and the
      // finding gives `why`.
      forgotten_semicolon = names_macro_or_directive(classify(lista_macros_, nombre).kind);
      why = msg::breaking_byte(breaking_byte_name(*what.culprit));
      break;
    case Malformation::kNameTooLong:
      why = msg::name_over(kNameLimit - 1);
      break;
    case Malformation::kEndsInName:
      why = msg::kEndsInName;
      break;
    case Malformation::kUnclosedList:
      why = msg::kUnclosedList;
      ++written_end;  // the "{"
      break;
  }
  // Stepping over the culprit must not carry the quoted view past the end of the text.
  written_end = std::min(written_end, text_end);
  const std::string written = quoted({what.at, static_cast<std::size_t>(written_end - what.at)});
  const std::string invocation = printable(std::string(kEchoOpen) + std::string(nombre));
  Finding finding{Severity::kError,
                  where.range_of(what.at, what.end),
                  forgotten_semicolon ? msg::missing_semicolon(invocation, written, dropped_after)
                                      : msg::malformed(why, written, dropped_after),
                  {},
                  Rule::kMalformed};
  // The ";" goes in at the culprit, before the breaking byte: "@foo bar" becomes "@foo; bar". This
  // fix is listed ahead of the literal "@".
  if (forgotten_semicolon) {
    const Place after_name = where.place_of(what.culprit);
    finding.fixes.push_back({msg::fix_add_semicolon(invocation), {{after_name, ";"}}});
  }
  // "@@" writes the "@" itself.
  finding.fixes.push_back(
      {std::string(msg::kFixLiteralAt), {{where.place_of(what.at), std::string(kEchoOpen)}}});
  return finding;
}

namespace {

// Finds the first well-formed invocation in the raw text of a parameter list.
class FirstInvocation {
 public:
  void text(std::string_view /*run*/) {}
  void malformed(const Malformed& /*what*/) {}
  // An empty `found` means none yet, which works because an invocation holds at least its "@". The
  // view points into the scanned text itself, and check_values needs that to turn it into a place.
  void invocation(const Invocation& what) {
    if (found.empty()) found = {what.at, static_cast<std::size_t>(what.end - what.at)};
  }
  std::string_view found;
};

}  // namespace

// Gives at most one warning per list, for the first invocation in it. `raw_list` has to be a view
// of `where.text`, since the place is worked out by subtracting pointers. The inner scan fills
// `scratch_`, leaving alone the occurrence's own values, which check() still reads afterwards.
void InvocationRules::check_values(const Occurrence& occurrence, std::vector<Finding>& out) {
  const std::string_view raw = occurrence.invocation.raw_list;
  if (std::memchr(raw.data(), '@', raw.size()) == nullptr) return;
  FirstInvocation finder;
  scan(raw, scratch_, finder);
  // An "@" alone is not enough: a list where it starts nothing well-formed gets no warning.
  if (finder.found.empty()) return;
  out.push_back(
      {Severity::kWarning,
       occurrence.where.range_of(finder.found.data(), finder.found.data() + finder.found.size()),
       msg::value_holds_invocation(quoted(finder.found)),
       {},
       Rule::kValueInvocation});
}

// Zero stands alike for a name not checked yet, one that failed to open and an empty file.
std::uint64_t InvocationRules::inclusion_size(std::string_view name) const {
  const auto found = inclusions_.find(std::string(name));
  return found == inclusions_.end() ? 0 : found->second.size;
}

void InvocationRules::check_inclusion(const Occurrence& occurrence, std::vector<Finding>& out) {
  const ListaParametros* valores = occurrence.invocation.valores;
  const std::string_view nombre = included_name(valores);
  // Leaving here keeps the empty name out of `inclusions_`. Extra values, below, only warn, and
  // the file is still tried.
  if (nombre.empty()) {
    out.push_back({Severity::kError,
                   occurrence.place(),
                   std::string(msg::kIncludeWithoutName),
                   {},
                   Rule::kInclude});
    return;
  }
  if (valores != nullptr && valores->size() > 1) {
    out.push_back({Severity::kWarning,
                   occurrence.place(),
                   std::string(msg::kIncludeExtraValues),
                   {},
                   Rule::kIncludeValues});
  }
  // Failures are remembered as well as sizes, so a file that appears or changes later is not
  // noticed by this object. The key is the name as written, not the path made from it.
  auto [found, fresh] = inclusions_.try_emplace(std::string(nombre));
  if (fresh) {
    // Opened and closed at once, the way folixa would open it to copy it.
    int error = 0;
    const std::string path = path_for_run_in(include_folder_, nombre);
    if (const std::unique_ptr<FileSource> file = open_for_inclusion(path, error)) {
      found->second.size = file->status().size;
    } else {
      // In a kept entry 0 means that the file opened, so a failure that left no error number is
      // stored as EIO; otherwise it would pass for success below.
      found->second.error = error == 0 ? EIO : error;
    }
  }
  // Outside the `fresh` branch, so each invocation of a missing file gets its own finding, though
  // the file was tried once.
  if (found->second.error != 0) {
    const int error = found->second.error;
    out.push_back(
        {Severity::kError,
         occurrence.place(),
         msg::cannot_include(quoted(nombre), msg::file_problem(error, std::strerror(error))),
         {},
         Rule::kInclude});
  }
}

namespace {

// What is said of `nombre`, with the name to suggest in its place if there is one.
std::string unknown_text(std::string_view nombre, std::string_view suggestion) {
  std::string text = msg::unknown_name(printable(nombre));
  if (suggestion.empty()) {
    text += msg::kDefineOrEscape;
  } else {
    text += msg::did_you_mean(printable(suggestion));
  }
  return text;
}

}  // namespace

// Shares its wording with check() through unknown_text, but remembers nothing: each call searches
// `known` again. The suggestion is copied, so the result does not depend on the index staying
// alive.
UnknownName describe_unknown(const NameIndex& known, std::string_view nombre) {
  // The index holds no empty name: an empty view is none.
  const std::string_view suggestion = known.closest(nombre).value_or(std::string_view());
  return {unknown_text(nombre, suggestion), std::string(suggestion)};
}

// The index hands out numbers and `unknown_` holds the entries, so the two must grow in step: with
// two names known, a new one is numbered 2 and has to land in `unknown_[2]` before the next call.
// Names that same_name() takes as equal must also hash equally, or one would be entered twice.
std::string_view InvocationRules::suggestion_for(std::string_view nombre) {
  const HashedIndex::Found found = unknown_index_.find_or_add(
      lista_macros_.hash(nombre),
      [&](auto entry) { return same_name(unknown_[entry].name, nombre); });
  if (!found.added) return unknown_[found.entry].suggestion;
  if (!known_names_) known_names_ = std::make_unique<NameIndex>(suggestion_index(lista_macros_));
  const std::string_view suggestion = known_names_->closest(nombre).value_or(std::string_view());
  // `nombre` may be a view of a text that goes away before this object does, so the arena's copy
  // is kept for later comparisons.
  unknown_.push_back({unknown_names_.add(nombre), suggestion});
  return suggestion;
}

// What follows the end of a list that is easily mistaken: a "}" inside quotes ends the list
// all the same, and a ";" after the "}" is text.
void InvocationRules::check_list_end(const Occurrence& occurrence, std::vector<Finding>& out) {
  const Invocation& invocation = occurrence.invocation;
  const char* const text_end = occurrence.where.text.data() + occurrence.where.text.size();
  // In `@x{"a}b"}` the list ends at the first "}", so the warning marks that byte and the note
  // covers `b"}`. When the line ends right there, no note is added.
  if (invocation.closed_in_quotes) {
    // The rest, up to the end of its line, is written as text.
    const char* rest_end = invocation.end;
    while (rest_end < text_end && *rest_end != '\n') ++rest_end;
    Finding finding{Severity::kWarning,
                    occurrence.where.range_of(invocation.end - 1, invocation.end),
                    std::string(msg::kBraceInQuotes),
                    {},
                    Rule::kListEnd};
    if (rest_end > invocation.end) {
      finding.notes.push_back(
          {occurrence.where.range_of(invocation.end, rest_end),
           msg::written_as_text(
               quoted({invocation.end, static_cast<std::size_t>(rest_end - invocation.end)}))});
    }
    out.push_back(std::move(finding));
  }
  // The bound is tested first because a list may end exactly where the text does. This is
  // independent of the quotes above, so one list can get both warnings.
  if (invocation.end < text_end && *invocation.end == ';') {
    out.push_back({Severity::kWarning,
                   occurrence.where.range_of(invocation.end, invocation.end + 1),
                   std::string(msg::kSemicolonAfterList),
                   {},
                   Rule::kListEnd});
  }
}

// Findings are appended and `out` is never cleared, those about the list coming before those about
// the name. KeptPage takes an empty result as one of the signs that an element is quiet, so
// anything added here makes the element keep its findings.
void InvocationRules::check(const Occurrence& occurrence, const Resolution& resolution,
                            std::vector<Finding>& out) {
  if (occurrence.invocation.valores != nullptr) {
    check_values(occurrence, out);
    check_list_end(occurrence, out);
  }
  const std::string_view nombre = occurrence.invocation.nombre;
  switch (resolution.kind) {
    case Resolution::Kind::kMacros:
      // Macros sharing the name are tried in turn, and the first whose count does not fit is
      // reported, so one invocation gives at most one count error. `places` is read with the same
      // index as the list and must stay parallel to it.
      for (std::uint32_t index = resolution.first_macro; index != ListaMacros::kNone;
           index = lista_macros_.next_same_name(index)) {
        if (!wrong_count(lista_macros_.num_pars(index), occurrence.values())) continue;
        const _macro& macro = lista_macros_[index];
        const std::string shown = printable(macro.nombre);
        out.push_back(
            {Severity::kError,
             occurrence.place(),
             msg::wrong_count(shown, macro.num_pars, static_cast<int>(occurrence.values())),
             {{macros_.line_at(macros_.places[index].pars_line), msg::declared_here(shown)}},
             Rule::kCount});
        break;
      }
      return;
    case Resolution::Kind::kFichero:
      check_inclusion(occurrence, out);
      return;
    case Resolution::Kind::kFecha:
      return;
    case Resolution::Kind::kReference:
    case Resolution::Kind::kReferenceBelowOne:
      // In a page both kinds get this one warning, even a reference below one; elsewhere an
      // ordinary reference is accepted without a word.
      if (occurrence.where.in_page) {
        out.push_back({Severity::kWarning,
                       occurrence.place(),
                       msg::reference_in_page(printable(nombre)),
                       {},
                       Rule::kReference});
      } else if (resolution.kind == Resolution::Kind::kReferenceBelowOne) {
        out.push_back({Severity::kWarning,
                       occurrence.place(),
                       msg::reference_below_one(printable(nombre), resolution.num_parametro),
                       {},
                       Rule::kReference});
      }
      return;
    case Resolution::Kind::kEcho: {
      const std::string_view suggestion = suggestion_for(nombre);
      Finding finding{Severity::kWarning,
                      occurrence.place(),
                      unknown_text(nombre, suggestion),
                      {},
                      Rule::kUnknownName};
      if (!suggestion.empty()) {
        // The edit covers the name alone, so the "@" and the ";" or value list stay: with "foo"
        // suggested for "@fooo;", four bytes are replaced and the result is "@foo;".
        finding.fixes.push_back({msg::fix_rename(printable(suggestion)),
                                 {{occurrence.name(), std::string(suggestion)}}});
      }
      out.push_back(std::move(finding));
      return;
    }
  }
}

}  // namespace folixa::check
