#include "check/expansion_check.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <unordered_set>

#include "check/definitions.h"
#include "check/messages.h"
#include "check/suggest.h"
#include "expander/directives.h"
#include "expander/expansion.h"
#include "expander/scanner.h"
#include "textio/files.h"

namespace folixa::check {

namespace msg = check_messages;

namespace {

// An expansion that writes more than this is nearly always a mistake.
constexpr std::uint64_t kHugeExpansion = std::uint64_t{1} << 30;
// The way from a page to a place deep in a body shows this many levels at most.
constexpr std::size_t kShownLevels = 8;
// How much of an invocation a message quotes.
constexpr std::size_t kQuoted = 40;

std::uint64_t add(std::uint64_t a, std::uint64_t b) {
  return a > std::numeric_limits<std::uint64_t>::max() - b
             ? std::numeric_limits<std::uint64_t>::max()
             : a + b;
}

// What `text` takes once written: a CR goes out before every LF.
std::uint64_t written_size(std::string_view text) {
  return text.size() + static_cast<std::uint64_t>(std::count(text.begin(), text.end(), '\n'));
}

std::string quoted(std::string_view bytes) {
  if (bytes.size() <= kQuoted) return printable(bytes);
  return printable(bytes.substr(0, kQuoted)) + "...";
}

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

std::string malformed_text(const Malformed& what, const char* text_end) {
  std::string why;
  const char* written_end = what.culprit;
  switch (what.why) {
    case Malformation::kBreakingByte:
      why = msg::breaking_byte(breaking_byte_name(*what.culprit));
      ++written_end;  // the breaking byte goes with the name
      break;
    case Malformation::kNameTooLong:
      why = msg::kNameOver99;
      break;
    case Malformation::kEndsInName:
      why = msg::kEndsInName;
      break;
    case Malformation::kUnclosedList:
      why = msg::kUnclosedList;
      ++written_end;  // the "{"
      break;
  }
  written_end = std::min(written_end, text_end);
  return msg::malformed(quoted({what.at, static_cast<std::size_t>(written_end - what.at)}), why);
}

// The parameter a name refers to, read from its fourth character on.
int reference_number(std::string_view nombre) {
  constexpr std::size_t kSkipped = 3;
  return nombre.size() > kSkipped ? decimal_low_byte(nombre.substr(kSkipped)) : 0;
}

bool holds_par(std::string_view nombre) {
  return nombre.find("par") != std::string_view::npos;
}

}  // namespace

// Finds the first well-formed invocation in the raw text of a parameter list.
class ExpansionChecker::ValueScan {
 public:
  void text(std::string_view /*run*/) {}
  void malformed(const Malformed& /*what*/) {}
  void invocation(std::string_view nombre, const ListaParametros* /*list*/, const char* end) {
    if (found.empty())
      found = {nombre.data() - 1, static_cast<std::size_t>(end - nombre.data() + 1)};
  }
  std::string_view found;
};

ExpansionChecker::Site ExpansionChecker::site_of(FileId file, std::string_view text,
                                                 std::uint64_t base, std::string_view nombre,
                                                 const ListaParametros* list, const char* end,
                                                 bool in_page) {
  const auto offset = [&](const char* at) {
    return base + static_cast<std::uint64_t>(at - text.data());
  };
  Site site;
  site.at = {file, offset(nombre.data() - 1)};
  site.nombre = nombre;
  site.list = list;
  site.in_page = in_page;
  if (list != nullptr) {
    // Between the "{" after the name and the "}" that ends the invocation.
    const char* const open = nombre.data() + nombre.size() + 1;
    site.raw_list = {open, static_cast<std::size_t>(end - 1 - open)};
    site.raw_list_offset = offset(open);
  }
  return site;
}

// A body, scanned once: its findings, its calls, its references and what it writes.
class ExpansionChecker::BodyScan {
 public:
  BodyScan(ExpansionChecker& checker, Body& result, std::string_view text, std::uint64_t base)
      : checker_(checker), result_(result), text_(text), base_(base) {}

  void text(std::string_view run) {
    result_.fixed_size = add(result_.fixed_size, written_size(run));
  }
  void malformed(const Malformed& what) {
    result_.findings.push_back({Severity::kError,
                                place(what.at),
                                malformed_text(what, text_.data() + text_.size()),
                                {},
                                Rule::kMalformed});
  }
  void invocation(std::string_view nombre, const ListaParametros* list, const char* end) {
    const Resolution resolution = classify(checker_.lista_macros_, nombre);
    const Site site = site_of(checker_.macro_file_, text_, base_, nombre, list, end, false);
    checker_.check_site(site, resolution, result_.findings);
    switch (resolution.kind) {
      case Resolution::Kind::kMacros: {
        Call call;
        call.at = site.at.offset;
        call.first = resolution.first_macro;
        call.values = list == nullptr ? 0 : list->size();
        for (std::size_t i = 0; i < call.values; ++i) {
          call.value_sizes.push_back(written_size(list->valor(i)));
        }
        result_.calls.push_back(std::move(call));
        return;
      }
      case Resolution::Kind::kFecha:
        result_.fixed_size = add(result_.fixed_size, checker_.date_size_);
        return;
      case Resolution::Kind::kFichero:
        // check_site has looked at the file; its size is known now.
        result_.fixed_size = add(result_.fixed_size, checker_.inclusion_size(site));
        return;
      case Resolution::Kind::kReference:
        result_.references.push_back({site.at.offset, nombre, resolution.num_parametro});
        return;
      case Resolution::Kind::kEcho:
        result_.fixed_size = add(result_.fixed_size, nombre.size() + 2);
        return;
    }
  }

 private:
  [[nodiscard]] std::uint64_t offset(const char* at) const {
    return base_ + static_cast<std::uint64_t>(at - text_.data());
  }
  [[nodiscard]] Place place(const char* at) const { return checker_.macro_place(offset(at)); }

  ExpansionChecker& checker_;
  Body& result_;
  std::string_view text_;
  std::uint64_t base_;
};

// A page: every invocation checked as the scan meets it, its findings printed at once.
class ExpansionChecker::PageScan {
 public:
  PageScan(ExpansionChecker& checker, std::string_view text, FileId file)
      : checker_(checker), text_(text), file_(file) {}

  void text(std::string_view /*run*/) {}
  void malformed(const Malformed& what) {
    checker_.report_.print({Severity::kError,
                            place(what.at),
                            malformed_text(what, text_.data() + text_.size()),
                            {},
                            Rule::kMalformed});
  }
  void invocation(std::string_view nombre, const ListaParametros* list, const char* end) {
    // Pages invoke the same macro over and over: what a name resolves to never changes.
    if (!has_last_ || !same_name(nombre, last_name_)) {
      last_name_ = nombre;
      last_resolution_ = classify(checker_.lista_macros_, nombre);
      has_last_ = true;
    }
    checker_.page_invocation(site_of(file_, text_, 0, nombre, list, end, true), last_resolution_);
  }

 private:
  [[nodiscard]] Place place(const char* at) const {
    return {file_, static_cast<std::uint64_t>(at - text_.data())};
  }

  ExpansionChecker& checker_;
  std::string_view text_;
  FileId file_;
  std::string_view last_name_;
  Resolution last_resolution_;
  bool has_last_ = false;
};

ExpansionChecker::ExpansionChecker(const ListaMacros& lista_macros,
                                   const std::vector<MacroPlace>& places, FileId macro_file,
                                   Report& report, const Reloj& reloj)
    : lista_macros_(lista_macros),
      places_(places),
      macro_file_(macro_file),
      report_(report),
      date_size_(format_fecha(reloj.hoy()).size()),
      bodies_(lista_macros.size()),
      nodes_(lista_macros.size()),
      summaries_(lista_macros.size()) {}

const ExpansionChecker::Body& ExpansionChecker::body(std::uint32_t index) {
  if (!nodes_[index].scanned) {
    nodes_[index].scanned = true;
    const std::string_view contenido = lista_macros_[index].contenido;
    BodyScan visitor(*this, bodies_[index], contenido, places_[index].body);
    ListaParametros list_storage;
    scan(contenido, list_storage, visitor);
    for (const Reference& reference : bodies_[index].references) {
      summaries_[index].highest_reference = std::max<std::int16_t>(
          summaries_[index].highest_reference, static_cast<std::int16_t>(reference.number));
    }
  }
  return bodies_[index];
}

bool ExpansionChecker::advance(Frame& frame, std::uint32_t& child) const {
  const Body& current = bodies_[frame.index];
  if (frame.next == kNone) {
    if (frame.call == current.calls.size()) return false;
    frame.next = current.calls[frame.call].first;
  }
  child = frame.next;
  frame.following = frame.call;
  frame.next = lista_macros_.next_same_name(child);
  if (frame.next == kNone) ++frame.call;
  return true;
}

// Depth first through the bodies, in the order folixa expands them: a macro met again while
// it is open is a recursion, found with the same chain folixa would print.
void ExpansionChecker::explore(std::uint32_t root) {
  if (nodes_[root].state != Node::State::kNew) return;
  frames_.assign(1, Frame{root});
  nodes_[root].state = Node::State::kOpen;
  while (!frames_.empty()) {
    body(frames_.back().index);
    std::uint32_t child = kNone;
    if (!advance(frames_.back(), child)) {
      finish(frames_.back().index);
      frames_.pop_back();
      continue;
    }
    Node& node = nodes_[child];
    if (node.state == Node::State::kNew) {
      node.state = Node::State::kOpen;
      frames_.push_back({child});
      continue;
    }
    if (node.state == Node::State::kOpen) recursion(child);
  }
}

// `child`, open further up, is invoked again: the chain runs from its open expansion to the
// call at the top.
void ExpansionChecker::recursion(std::uint32_t child) {
  const auto open = std::find_if(frames_.begin(), frames_.end(),
                                 [child](const Frame& f) { return f.index == child; });
  const Frame& top = frames_.back();
  Finding finding{Severity::kError,
                  macro_place(bodies_[top.index].calls[top.following].at),
                  {},
                  {},
                  Rule::kRecursion};
  std::string chain;
  for (auto step = open; step != frames_.end(); ++step) {
    chain += printable(lista_macros_[step->index].nombre) + " > ";
    if (step + 1 == frames_.end()) break;
    finding.notes.push_back(
        {macro_place(bodies_[step->index].calls[step->following].at),
         msg::invokes_here(printable(lista_macros_[step->index].nombre),
                           printable(lista_macros_[(step + 1)->index].nombre))});
  }
  chain += printable(lista_macros_[child].nombre);
  finding.text = msg::recursion(chain);
  summaries_[top.index].cyclic = true;
  bodies_[top.index].findings.push_back(std::move(finding));
}

// Every child of a finished macro is finished too, or open above it (a recursion).
void ExpansionChecker::finish(std::uint32_t index) {
  Node& node = nodes_[index];
  Summary& summary = summaries_[index];
  const Body& current = bodies_[index];
  node.state = Node::State::kDone;
  node.height = 1;
  std::uint64_t size = current.fixed_size;
  for (std::uint32_t call = 0; call < current.calls.size(); ++call) {
    const Call& c = current.calls[call];
    for (std::uint32_t child = c.first; child != kNone;
         child = lista_macros_.next_same_name(child)) {
      if (nodes_[child].state != Node::State::kDone || summaries_[child].cyclic) {
        summary.cyclic = true;
        continue;
      }
      if (nodes_[child].height + 1 > node.height) {
        node.height = nodes_[child].height + 1;
        node.deepest_call = call;
        node.deepest = child;
      }
      size = add(size, expansion_size(child, c.value_sizes));
    }
  }
  summary.size = size;
}

std::uint64_t ExpansionChecker::expansion_size(std::uint32_t index,
                                               const std::vector<std::uint64_t>& values) const {
  std::uint64_t size = summaries_[index].size;
  if (summaries_[index].highest_reference == 0) return size;
  for (const Reference& reference : bodies_[index].references) {
    const auto number = static_cast<std::size_t>(reference.number);
    size = add(size, number <= values.size() ? values[number - 1] : reference.nombre.size() + 2);
  }
  return size;
}

std::vector<Note> ExpansionChecker::expansion_notes(Place at, std::uint32_t expanded,
                                                    std::uint32_t via) const {
  std::vector<Note> notes;
  std::size_t left_out = 0;
  Place outermost = at;
  std::uint32_t outermost_macro = expanded;
  for (;;) {
    if (notes.size() < kShownLevels) {
      notes.push_back({at, msg::in_expansion(printable(lista_macros_[expanded].nombre))});
    } else {
      ++left_out;
    }
    outermost = at;
    outermost_macro = expanded;
    if (via == kNone) break;
    at = nodes_[via].arrival;
    expanded = via;
    via = nodes_[via].arrival_via;
  }
  if (left_out > 0) {
    // The last level shown is the one in the page, where the way begins.
    notes.push_back(
        {outermost, msg::in_expansion(printable(lista_macros_[outermost_macro].nombre)) + " " +
                        msg::levels_left_out(left_out - 1)});
  }
  return notes;
}

void ExpansionChecker::print_body(std::uint32_t index) {
  const Node& node = nodes_[index];
  for (const Finding& finding : bodies_[index].findings) {
    Finding shown = finding;
    // A recursion's own notes already walk part of the way.
    for (Note& note : expansion_notes(node.arrival, index, node.arrival_via)) {
      const bool told =
          std::any_of(finding.notes.begin(), finding.notes.end(), [&](const Note& own) {
            return own.place.file == note.place.file && own.place.offset == note.place.offset;
          });
      if (!told) shown.notes.push_back(std::move(note));
    }
    report_.print(shown);
  }
}

// Prints the findings of every body that this expansion reaches for the first time, each
// with the way from the page to it.
void ExpansionChecker::reach(std::uint32_t root, Place page_at) {
  if (nodes_[root].reached) return;
  nodes_[root].reached = true;
  nodes_[root].arrival = page_at;
  nodes_[root].arrival_via = kNone;
  print_body(root);
  frames_.assign(1, Frame{root});
  while (!frames_.empty()) {
    std::uint32_t child = kNone;
    Frame& frame = frames_.back();
    if (!advance(frame, child)) {
      frames_.pop_back();
      continue;
    }
    const std::uint32_t parent = frame.index;
    const Call& call = bodies_[parent].calls[frame.following];
    check_references(child, call.values, macro_place(call.at), parent);
    Node& node = nodes_[child];
    if (node.reached) continue;
    node.reached = true;
    node.arrival = macro_place(call.at);
    node.arrival_via = parent;
    print_body(child);
    frames_.push_back({child});
  }
}

void ExpansionChecker::check_references(std::uint32_t index, std::size_t values, Place at,
                                        std::uint32_t via) {
  const Body& current = body(index);
  if (static_cast<std::size_t>(summaries_[index].highest_reference) <= values) return;
  Node& node = nodes_[index];
  if (node.checked_counts.test(values)) return;
  node.checked_counts.set(values);
  for (const Reference& reference : current.references) {
    if (static_cast<std::size_t>(reference.number) <= values) continue;
    Finding finding{
        Severity::kWarning, macro_place(reference.at),
        msg::reference_beyond_values(printable(reference.nombre), reference.number, values),
        expansion_notes(at, index, via), Rule::kReference};
    report_.print(finding);
  }
}

// Folixa stops when an expansion would open more than kMaxMacroNesting macros at once.
void ExpansionChecker::check_nesting(std::uint32_t index, Place page_at) {
  if (summaries_[index].cyclic || nodes_[index].height <= kMaxMacroNesting) return;
  std::uint32_t level = index;
  for (std::size_t depth = 1; depth < kMaxMacroNesting; ++depth) level = nodes_[level].deepest;
  const Node& last = nodes_[level];
  const Call& call = bodies_[level].calls[last.deepest_call];
  Finding finding{
      Severity::kError,
      macro_place(call.at),
      msg::nesting_too_deep(printable(lista_macros_[last.deepest].nombre), kMaxMacroNesting),
      {{page_at, msg::in_expansion(printable(lista_macros_[index].nombre)) + " " +
                     msg::levels_left_out(kMaxMacroNesting - 1)}},
      Rule::kNesting};
  report_.print(finding);
}

void ExpansionChecker::check_values(const Site& site, std::vector<Finding>& out) {
  if (std::memchr(site.raw_list.data(), '@', site.raw_list.size()) == nullptr) return;
  ValueScan finder;
  scan(site.raw_list, scratch_, finder);
  if (finder.found.empty()) return;
  const Place at{site.at.file,
                 site.raw_list_offset +
                     static_cast<std::uint64_t>(finder.found.data() - site.raw_list.data())};
  out.push_back({Severity::kWarning,
                 at,
                 msg::value_holds_invocation(quoted(finder.found)),
                 {},
                 Rule::kValueInvocation});
}

std::uint64_t ExpansionChecker::inclusion_size(const Site& site) const {
  if (site.list == nullptr) return 0;
  const auto found = inclusions_.find(std::string(site.list->valor(0)));
  return found == inclusions_.end() ? 0 : found->second.size;
}

void ExpansionChecker::check_inclusion(const Site& site, std::vector<Finding>& out) {
  if (site.list == nullptr || site.list->valor(0).empty()) {
    out.push_back(
        {Severity::kError, site.at, std::string(msg::kIncludeWithoutName), {}, Rule::kInclude});
    return;
  }
  const std::string_view nombre = site.list->valor(0);
  if (site.list->size() > 1) {
    out.push_back({Severity::kWarning,
                   site.at,
                   std::string(msg::kIncludeExtraValues),
                   {},
                   Rule::kIncludeValues});
  }
  auto [found, fresh] = inclusions_.try_emplace(std::string(nombre));
  if (fresh) {
    // Opened and closed at once, the way folixa would open it to copy it.
    int error = 0;
    if (const std::unique_ptr<FileSource> file = open_for_inclusion(nombre, error)) {
      found->second.size = file->status().size;
    } else {
      found->second.error = error == 0 ? EIO : error;
    }
  }
  if (found->second.error != 0) {
    const int error = found->second.error;
    out.push_back(
        {Severity::kError,
         site.at,
         msg::cannot_include(quoted(nombre), msg::file_problem(error, std::strerror(error))),
         {},
         Rule::kInclude});
  }
}

std::string ExpansionChecker::unknown_name_text(std::string_view nombre) {
  const auto [found, fresh] = unknown_texts_.try_emplace(std::string(nombre));
  if (!fresh) return found->second;
  if (known_names_.empty()) {
    std::unordered_set<std::string_view> seen;
    for (const _macro& macro : lista_macros_.in_file_order()) {
      if (seen.insert(macro.nombre).second) known_names_.push_back(macro.nombre);
    }
    for (const std::string_view builtin : {"fecha", "fichero"}) {
      if (seen.insert(builtin).second) known_names_.push_back(builtin);
    }
  }
  std::string text = msg::unknown_name(printable(nombre));
  if (const std::optional<std::string_view> close = closest_name(nombre, known_names_)) {
    text += msg::did_you_mean(printable(*close));
  } else {
    text += msg::kDefineOrEscape;
  }
  found->second = text;
  return text;
}

void ExpansionChecker::check_site(const Site& site, const Resolution& resolution,
                                  std::vector<Finding>& out) {
  if (!site.raw_list.empty()) check_values(site, out);
  const std::size_t values = site.list == nullptr ? 0 : site.list->size();
  switch (resolution.kind) {
    case Resolution::Kind::kMacros:
      // Counts are signed bytes on both sides, as folixa compares them.
      for (std::uint32_t index = resolution.first_macro; index != kNone;
           index = lista_macros_.next_same_name(index)) {
        const _macro& macro = lista_macros_[index];
        if (macro.num_pars == 0 || macro.num_pars == static_cast<std::int8_t>(values)) continue;
        const std::string shown = printable(macro.nombre);
        out.push_back({Severity::kError,
                       site.at,
                       msg::wrong_count(shown, macro.num_pars, static_cast<int>(values)),
                       {{macro_place(places_[index].pars_line), msg::declared_here(shown)}},
                       Rule::kCount});
        break;
      }
      return;
    case Resolution::Kind::kFichero:
      check_inclusion(site, out);
      return;
    case Resolution::Kind::kFecha:
      return;
    case Resolution::Kind::kReference:
      if (site.in_page) {
        out.push_back({Severity::kWarning,
                       site.at,
                       msg::reference_in_page(printable(site.nombre)),
                       {},
                       Rule::kReference});
      }
      return;
    case Resolution::Kind::kEcho:
      if (!holds_par(site.nombre)) {
        out.push_back(
            {Severity::kWarning, site.at, unknown_name_text(site.nombre), {}, Rule::kUnknownName});
      } else if (site.in_page) {
        out.push_back({Severity::kWarning,
                       site.at,
                       msg::reference_in_page(printable(site.nombre)),
                       {},
                       Rule::kReference});
      } else {
        out.push_back(
            {Severity::kWarning,
             site.at,
             msg::reference_below_one(printable(site.nombre), reference_number(site.nombre)),
             {},
             Rule::kReference});
      }
      return;
  }
}

void ExpansionChecker::page_invocation(const Site& site, const Resolution& resolution) {
  std::vector<Finding> findings;
  check_site(site, resolution, findings);
  for (const Finding& finding : findings) report_.print(finding);
  if (resolution.kind != Resolution::Kind::kMacros) return;

  const std::size_t values = site.list == nullptr ? 0 : site.list->size();
  std::uint64_t size = 0;
  bool sized = true;
  std::vector<std::uint64_t> value_sizes;
  for (std::uint32_t index = resolution.first_macro; index != kNone;
       index = lista_macros_.next_same_name(index)) {
    Summary& summary = summaries_[index];
    // The first page invocation of a macro explores it and prints what it reaches; what it
    // found is the same for every later one.
    if (!summary.settled) {
      explore(index);
      reach(index, site.at);
      check_nesting(index, site.at);
      summary.settled = true;
    }
    if (static_cast<std::size_t>(summary.highest_reference) > values) {
      check_references(index, values, site.at, kNone);
    }
    if (summary.cyclic) {
      sized = false;
      continue;
    }
    if (value_sizes.empty() && summary.highest_reference > 0) {
      for (std::size_t i = 0; i < values && i < kCountedValues; ++i) {
        const std::string_view value = site.list->valor(i);
        value_sizes.push_back(site.list->has_newline(i) ? written_size(value) : value.size());
      }
    }
    size = add(size, expansion_size(index, value_sizes));
  }
  if (sized && size > kHugeExpansion) {
    const std::string amount = size == std::numeric_limits<std::uint64_t>::max()
                                   ? std::string(msg::kBeyondCounting)
                                   : msg::bytes_amount(size);
    report_.print({Severity::kWarning, site.at, msg::huge_expansion(amount), {}, Rule::kSize});
  }
}

void ExpansionChecker::check_page(std::string_view text, FileId file) {
  PageScan visitor(*this, text, file);
  ListaParametros list_storage;
  scan(text, list_storage, visitor);
}

void ExpansionChecker::check_unreached() {
  for (std::uint32_t index = 0; index < lista_macros_.size(); ++index) {
    if (nodes_[index].reached) continue;
    nodes_[index].reached = true;
    // What no invocation can reach never runs: the warning at its name says it all.
    if (!invocable(lista_macros_[index].nombre)) continue;
    explore(index);
    for (const Finding& finding : bodies_[index].findings) report_.print(finding);
    const Body& current = bodies_[index];
    const _macro& macro = lista_macros_[index];
    // References beyond what the macro declares are wrong whoever invokes it.
    if (macro.num_pars > 0 && summaries_[index].highest_reference > macro.num_pars) {
      for (const Reference& reference : current.references) {
        if (reference.number <= macro.num_pars) continue;
        report_.print({Severity::kWarning,
                       macro_place(reference.at),
                       msg::reference_beyond_count(printable(reference.nombre), reference.number,
                                                   macro.num_pars),
                       {},
                       Rule::kReference});
      }
    }
    // And the references of what it invokes beyond the values it passes them.
    for (const Call& call : current.calls) {
      for (std::uint32_t child = call.first; child != kNone;
           child = lista_macros_.next_same_name(child)) {
        check_references(child, call.values, macro_place(call.at), kNone);
      }
    }
  }
}

}  // namespace folixa::check
