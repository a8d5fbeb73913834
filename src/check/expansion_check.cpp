#include "check/expansion_check.h"

#include <algorithm>
#include <limits>

#include "check/definitions.h"
#include "check/messages.h"
#include "check/printable.h"
#include "expander/directives.h"
#include "expander/expansion.h"
#include "expander/scanner.h"

namespace folixa::check {

namespace msg = check_messages;

namespace {

// A page: every invocation checked as the scan meets it, its findings printed at once.
class PageWalk {
 public:
  PageWalk(ExpansionChecker& checker, const ListaMacros& lista_macros, std::string_view text,
           FileId file)
      : checker_(checker), names_(lista_macros), where_{text, file, 0, true} {}

  void text(std::string_view /*run*/) {}
  void malformed(const Malformed& what) { checker_.page_malformed(what, where_); }
  void invocation(const Invocation& what) {
    checker_.page_invocation({what, where_}, names_.resolve(what.nombre));
  }

 private:
  ExpansionChecker& checker_;
  PageNames names_;
  ScannedText where_;
};

}  // namespace

ExpansionChecker::ExpansionChecker(const MacroSource& macros, Report& report, const Reloj& reloj,
                                   std::string include_folder, BodyFindings bodies)
    : macros_(macros),
      lista_macros_(macros.lista),
      bodies_(bodies),
      report_(&report),
      rules_(macros, std::move(include_folder)),
      graph_(macros, rules_, format_fecha(reloj.hoy()).size()),
      trail_(macros.lista),
      settled_(macros.lista.size()),
      checked_counts_(macros.lista.size()) {}

void ExpansionChecker::print_body(std::uint32_t index) {
  if (bodies_ == BodyFindings::kPageDependent) return;
  for (const Finding& finding : graph_.body(index).findings) {
    Finding shown = finding;
    // A recursion's own notes already walk part of the way.
    for (Note& note : trail_.notes_to(index)) {
      const bool told =
          std::any_of(finding.notes.begin(), finding.notes.end(), [&](const Note& own) {
            return own.place.file == note.place.file && own.place.offset == note.place.offset;
          });
      if (!told) shown.notes.push_back(std::move(note));
    }
    emit(shown);
  }
}

void ExpansionChecker::reach(std::uint32_t root, const Place& page_at) {
  const bool arrived = trail_.arrive(root, page_at, kNoMacro);
  note_step({ReachStep::Kind::kReached, !arrived, 0, root});
  if (!arrived) return;
  print_body(root);
  graph_.walk(root, [&](std::uint32_t parent, const Call& call, std::uint32_t child) {
    const Place at = graph_.place_of(call);
    // What a body's own call hands on is the same whichever page leads there.
    if (bodies_ == BodyFindings::kReached) check_references(child, call.values, at, parent);
    const bool entered = trail_.arrive(child, at, parent);
    note_step({ReachStep::Kind::kReached, !entered, 0, child});
    if (!entered) return false;
    print_body(child);
    return true;
  });
}

void ExpansionChecker::check_references(std::uint32_t index, std::size_t values, Place at,
                                        std::uint32_t via) {
  const BodyFacts& body = graph_.body(index);
  if (static_cast<std::size_t>(graph_.highest_reference(index)) <= values) return;
  const bool checked = checked_counts_[index].test(values);
  note_step({ReachStep::Kind::kCounted, checked, static_cast<std::uint8_t>(values), index});
  if (checked) return;
  checked_counts_[index].set(values);
  for (const Reference& reference : body.references) {
    if (static_cast<std::size_t>(reference.number) <= values) continue;
    emit({Severity::kWarning, macros_.range(reference.at, reference.end),
          msg::reference_beyond_values(printable(reference.nombre), reference.number, values),
          trail_.notes(at, index, via), Rule::kReference});
  }
}

// Folixa stops when an expansion would open more than kMaxMacroNesting macros at once.
void ExpansionChecker::check_nesting(std::uint32_t index, Place from, bool from_page) {
  if (graph_.cyclic(index) || graph_.height(index) <= kMaxMacroNesting) return;
  const std::string name = printable(lista_macros_[index].nombre);
  const std::string invoked_there = from_page ? msg::in_expansion(name) : msg::expansion_of(name);
  std::uint32_t level = index;
  for (std::size_t depth = 1; depth < kMaxMacroNesting; ++depth) level = graph_.deepest(level);
  emit({Severity::kError,
        graph_.place_of(graph_.deepest_call(level)),
        msg::nesting_too_deep(printable(lista_macros_[graph_.deepest(level)].nombre),
                              kMaxMacroNesting),
        {{from, invoked_there + " " + msg::levels_left_out(kMaxMacroNesting - 1)}},
        Rule::kNesting});
}

// Where the bodies are left to a check of the macro file, that check says where a recursion
// or a nesting too deep lies; the page says that it stops there.
void ExpansionChecker::check_stop(std::uint32_t index, Place at) {
  if (graph_.cyclic(index)) {
    emit({Severity::kError,
          at,
          msg::stops_in_recursion(printable(lista_macros_[index].nombre)),
          {},
          Rule::kRecursion});
  } else if (graph_.height(index) > kMaxMacroNesting) {
    emit({Severity::kError,
          at,
          msg::stops_in_nesting(printable(lista_macros_[index].nombre), kMaxMacroNesting),
          {},
          Rule::kNesting});
  }
}

void ExpansionChecker::page_malformed(const Malformed& what, const ScannedText& where) {
  emit(rules_.malformed(what, where));
}

void ExpansionChecker::emit(Finding finding) {
  if (unreached_ != kNoMacro) {
    // Folixa reports nothing of a body that no page expands.
    if (finding.severity == Severity::kError) finding.severity = Severity::kWarning;
    finding.notes.push_back({macros_.line_at(macros_.places[unreached_].start_line),
                             msg::no_page_invokes(printable(lista_macros_[unreached_].nombre))});
  }
  if (capture_ != nullptr) {
    capture_->push_back(std::move(finding));
    return;
  }
  report_->add(finding);
}

void ExpansionChecker::WrittenSize::measure_values() {
  const ListaParametros* valores = occurrence_.invocation.valores;
  for (std::size_t i = 0; i < occurrence_.values() && i < kCountedValues; ++i) {
    const std::string_view value = valores->valor(i);
    value_sizes_.push_back(valores->has_newline(i) ? written_size(value) : value.size());
  }
}

Finding ExpansionChecker::WrittenSize::finding() const {
  const std::string amount = size_ == std::numeric_limits<std::uint64_t>::max()
                                 ? msg::beyond_counting()
                                 : msg::bytes_amount(size_);
  return {Severity::kWarning,
          occurrence_.place(),
          msg::huge_expansion(amount, kHugeExpansion),
          {},
          Rule::kSize};
}

void ExpansionChecker::page_invocation(const Occurrence& occurrence, const Resolution& resolution) {
  std::vector<Finding>& findings = page_findings_;
  findings.clear();
  rules_.check(occurrence, resolution, findings);
  for (Finding& finding : findings) emit(std::move(finding));
  if (resolution.kind != Resolution::Kind::kMacros) return;

  const Place at = occurrence.place();
  const std::size_t values = occurrence.values();
  WrittenSize size(occurrence);
  for (std::uint32_t index = resolution.first_macro; index != kNoMacro;
       index = lista_macros_.next_same_name(index)) {
    // The first page invocation of a macro explores it and prints what it reaches; what it
    // found is the same for every later one.
    if (!settled_[index]) settle(index, at);
    if (static_cast<std::size_t>(graph_.highest_reference(index)) > values) {
      check_references(index, values, at, kNoMacro);
    }
    size.add(graph_, index);
  }
  if (size.huge()) emit(size.finding());
}

void ExpansionChecker::start_report(Report& report) {
  report_ = &report;
  if (!state_clear_) {
    trail_.clear();
    std::fill(settled_.begin(), settled_.end(), 0);
    std::fill(checked_counts_.begin(), checked_counts_.end(), std::bitset<kCountedValues>());
  }
  state_clear_ = false;
  ++state_turn_;
}

void ExpansionChecker::check_page(std::string_view text, FileId file) {
  state_clear_ = false;
  ++state_turn_;
  PageWalk walk(*this, lista_macros_, text, file);
  ListaParametros list_storage;
  scan(text, list_storage, walk);
}

void ExpansionChecker::check_unreached(bool pages_given) {
  state_clear_ = false;
  ++state_turn_;
  // A macro that a body invokes nests deeper still in that body's expansion: how deep an
  // expansion goes is said once, for the macros that no body invokes.
  std::vector<bool> invoked(lista_macros_.size());
  for (std::uint32_t index = 0; index < lista_macros_.size(); ++index) {
    if (trail_.reached(index) || !invocable(lista_macros_[index].nombre)) continue;
    for (const Call& call : graph_.body(index).calls) {
      for (std::uint32_t child = call.first; child != kNoMacro;
           child = lista_macros_.next_same_name(child)) {
        invoked[child] = true;
      }
    }
  }
  for (std::uint32_t index = 0; index < lista_macros_.size(); ++index) {
    if (!trail_.arrive(index, {}, kNoMacro)) continue;
    // What no invocation can reach never runs: the warning at its name says it all.
    if (!invocable(lista_macros_[index].nombre)) continue;
    if (pages_given) unreached_ = index;
    graph_.explore(index);
    const BodyFacts& body = graph_.body(index);
    for (const Finding& finding : body.findings) emit(finding);
    const _macro& macro = lista_macros_[index];
    // References beyond what the macro declares are wrong whoever invokes it.
    if (macro.num_pars > 0 && graph_.highest_reference(index) > macro.num_pars) {
      for (const Reference& reference : body.references) {
        if (reference.number <= macro.num_pars) continue;
        emit({Severity::kWarning,
              macros_.range(reference.at, reference.end),
              msg::reference_beyond_count(printable(reference.nombre), reference.number,
                                          macro.num_pars),
              {},
              Rule::kReference});
      }
    }
    // And the references of what it invokes beyond the values it passes them.
    for (const Call& call : body.calls) {
      for (std::uint32_t child = call.first; child != kNoMacro;
           child = lista_macros_.next_same_name(child)) {
        check_references(child, call.values, graph_.place_of(call), kNoMacro);
      }
    }
    // And how deep it nests, which no invocation changes.
    if (!invoked[index]) {
      check_nesting(index, macros_.line_at(macros_.places[index].start_line), false);
    }
    unreached_ = kNoMacro;
  }
}

}  // namespace folixa::check
