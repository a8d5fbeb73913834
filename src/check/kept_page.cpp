#include "check/kept_page.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "expander/scanner.h"

namespace folixa::check {

namespace {

// Texts are compared this many bytes at a time before the byte that differs is looked for.
constexpr std::size_t kComparedBlock = 4096;

// How many bytes `a` and `b` share from their start.
std::size_t common_start(std::string_view a, std::string_view b) {
  const std::size_t most = std::min(a.size(), b.size());
  std::size_t same = 0;
  while (most - same >= kComparedBlock &&
         std::memcmp(a.data() + same, b.data() + same, kComparedBlock) == 0) {
    same += kComparedBlock;
  }
  while (same < most && a[same] == b[same]) ++same;
  return same;
}

// How many bytes `a` and `b` share at their end.
std::size_t common_end(std::string_view a, std::string_view b) {
  const std::size_t most = std::min(a.size(), b.size());
  std::size_t same = 0;
  while (most - same >= kComparedBlock &&
         std::memcmp(a.data() + a.size() - same - kComparedBlock,
                     b.data() + b.size() - same - kComparedBlock, kComparedBlock) == 0) {
    same += kComparedBlock;
  }
  while (same < most && a[a.size() - same - 1] == b[b.size() - same - 1]) ++same;
  return same;
}

// Moves the places of `finding` in `file` by `shift` bytes (modulo 2^64, as offsets add).
void move_places(Finding& finding, FileId file, std::uint64_t shift) {
  const auto move = [&](Place& place) {
    if (place.file != file) return;
    place.offset += shift;
    place.end += shift;
  };
  move(finding.place);
  for (Note& note : finding.notes) move(note.place);
  for (Fix& fix : finding.fixes) {
    for (Edit& edit : fix.edits) move(edit.range);
  }
}

}  // namespace

PageEdit edit_between(std::string_view before, std::string_view after) {
  const std::size_t from = common_start(before, after);
  const std::size_t same_end = common_end(before.substr(from), after.substr(from));
  return {from, before.size() - same_end, after.size() - same_end};
}

// The scan of the text from an element on, which makes the elements it meets until it meets
// an old element again where the text is the old one moved.
class KeptPage::Rescan {
 public:
  struct Met {};

  Rescan(KeptPage& page, const ListaMacros& lista_macros, std::string_view text,
         std::uint64_t start, std::vector<Element>& made, const std::vector<Element>& old,
         std::size_t next_old, const PageEdit& edit)
      : page_(page),
        names_(lista_macros),
        where_{text, page.file_, 0, true},
        kept_end_(start),
        made_(made),
        old_(old),
        next_old_(next_old),
        edit_(edit) {}

  void text(std::string_view /*run*/) {}
  void malformed(const Malformed& what) {
    meet(what.at);
    keep(page_.malformed_element(what, where_));
  }
  void invocation(const Invocation& what) {
    meet(what.at);
    keep(page_.invocation_element({what, where_}, names_.resolve(what.nombre)));
  }

  // The old element met, if any.
  [[nodiscard]] std::size_t next_old() const { return next_old_; }

 private:
  void keep(Element element) {
    if (element.quiet && element.begin < kept_end_ + kQuietSpacing) return;
    kept_end_ = element.end;
    made_.push_back(std::move(element));
  }
  // Past the edit, the old elements lie where they were, moved by what the edit added.
  void meet(const char* at) {
    const std::uint64_t offset = where_.offset_of(at);
    if (offset < edit_.new_end) return;
    const std::uint64_t was = offset - edit_.new_end + edit_.old_end;
    while (next_old_ < old_.size() && old_[next_old_].begin < was) ++next_old_;
    if (next_old_ < old_.size() && old_[next_old_].begin == was) throw Met{};
  }

  KeptPage& page_;
  PageNames names_;
  ScannedText where_;
  std::uint64_t kept_end_;  // where the element kept last ends
  std::vector<Element>& made_;
  const std::vector<Element>& old_;
  std::size_t next_old_;
  const PageEdit& edit_;
};

KeptPage::Element KeptPage::invocation_element(const Occurrence& occurrence,
                                               const Resolution& resolution) {
  ExpansionChecker& checker = checker_;
  const Invocation& invocation = occurrence.invocation;
  const std::string_view text = occurrence.where.text;
  Element element;
  element.begin = occurrence.where.offset_of(invocation.at);
  element.end = occurrence.where.offset_of(invocation.end);
  element.sees = element.end;
  if (invocation.valores != nullptr) {
    // Whether a ";" follows the list; and where a list closed inside quotes, the rest of its
    // line, which is written as text.
    element.sees = element.end + 1;
    if (invocation.closed_in_quotes) {
      const std::size_t line_end = text.find('\n', element.end);
      element.sees = (line_end == std::string_view::npos ? text.size() : line_end) + 1;
    }
  }
  scratch_.rules.clear();
  scratch_.size.clear();
  checker.rules_.check(occurrence, resolution, scratch_.rules);
  bool quiet = scratch_.rules.empty();
  if (resolution.kind == Resolution::Kind::kMacros) {
    const std::size_t values = occurrence.values();
    element.first_macro = resolution.first_macro;
    element.values =
        static_cast<std::uint8_t>(std::min<std::size_t>(values, ExpansionChecker::kCountedValues));
    ExpansionChecker::WrittenSize size(occurrence);
    for (std::uint32_t index = resolution.first_macro; index != kNoMacro;
         index = checker.lista_macros_.next_same_name(index)) {
      checker.graph_.explore(index);
      quiet = quiet && checker.graph_.silent(index) &&
              static_cast<std::size_t>(checker.graph_.highest_reference(index)) <= values;
      size.add(checker.graph_, index);
    }
    if (size.huge()) {
      scratch_.size.push_back(size.finding());
      quiet = false;
    }
  }
  element.quiet = quiet;
  if (!quiet) element.found = std::make_unique<Found>(std::move(scratch_));
  return element;
}

KeptPage::Element KeptPage::malformed_element(const Malformed& what, const ScannedText& where) {
  Element element;
  element.begin = where.offset_of(what.at);
  element.end = where.offset_of(what.end);
  element.sees = element.end;
  // A name that the text ends in may go on; a list that it ends before closing, close.
  if (what.why == Malformation::kEndsInName) element.sees = where.text.size() + 1;
  element.unclosed = what.why == Malformation::kUnclosedList;
  element.found = std::make_unique<Found>();
  element.found->rules.push_back(checker_.rules_.malformed(what, where));
  return element;
}

std::size_t KeptPage::first_seeing(std::string_view text, const PageEdit& edit) const {
  // Only an element that ends on the edit's line or after it looks as far as the edit.
  const std::size_t line_break =
      edit.from == 0 ? std::string_view::npos : text.rfind('\n', edit.from - 1);
  const std::uint64_t line = line_break == std::string_view::npos ? 0 : line_break + 1;
  auto first = std::partition_point(elements_.begin(), elements_.end(),
                                    [&](const Element& element) { return element.end < line; });
  while (first != elements_.end() && first->sees <= edit.from) ++first;
  auto index = static_cast<std::size_t>(first - elements_.begin());
  // A "}" added after a list that the text ended before closing closes it.
  const std::string_view added = text.substr(edit.from, edit.new_end - edit.from);
  if (added.find('}') != std::string_view::npos) {
    for (std::size_t k = 0; k < index; ++k) {
      if (elements_[k].unclosed) {
        index = k;
        break;
      }
    }
  }
  return index;
}

void KeptPage::rescan(std::string_view text, std::size_t first, const PageEdit& edit) {
  const std::uint64_t start = first == 0 ? 0 : elements_[first - 1].end;
  const auto past_edit =
      std::partition_point(elements_.begin() + static_cast<std::ptrdiff_t>(first), elements_.end(),
                           [&](const Element& element) { return element.begin < edit.old_end; });
  std::vector<Element> made;
  Rescan scan_state(*this, checker_.lista_macros_, text, start, made, elements_,
                    static_cast<std::size_t>(past_edit - elements_.begin()), edit);
  ListaParametros list_storage;
  bool met = false;
  try {
    scan(text.substr(start), list_storage, scan_state);
  } catch (const Rescan::Met&) {
    met = true;
  }
  // The old elements from the one met on are the old scan's, moved.
  const auto rest = met ? elements_.begin() + static_cast<std::ptrdiff_t>(scan_state.next_old())
                        : elements_.end();
  const std::uint64_t shift = edit.new_end - edit.old_end;
  for (auto element = rest; element != elements_.end(); ++element) {
    element->begin += shift;
    element->end += shift;
    element->sees += shift;
    if (element->found) {
      for (Finding& finding : element->found->rules) move_places(finding, file_, shift);
      for (Finding& finding : element->found->reached) move_places(finding, file_, shift);
      for (Finding& finding : element->found->size) move_places(finding, file_, shift);
    }
  }
  const auto replaced =
      elements_.erase(elements_.begin() + static_cast<std::ptrdiff_t>(first), rest);
  elements_.insert(replaced, std::make_move_iterator(made.begin()),
                   std::make_move_iterator(made.end()));
}

void KeptPage::check(std::string_view text, Report& report) {
  elements_.clear();
  const PageEdit whole{0, 0, text.size()};
  rescan(text, 0, whole);
  replay(report, 0, false);
}

void KeptPage::check(std::string_view text, const PageEdit& edit, Report& report) {
  const std::size_t first = first_seeing(text, edit);
  // Where the state is the one this page's last check left, what the elements from the
  // first the edit reaches did is undone, and the check goes on from there.
  const bool mine = state_is_mine();
  ++checker_.state_turn_;
  if (mine) {
    for (auto element = elements_.begin() + static_cast<std::ptrdiff_t>(first);
         element != elements_.end(); ++element) {
      undo(*element);
    }
  }
  rescan(text, first, edit);
  replay(report, first, mine);
}

bool KeptPage::answer(const ReachStep& step) const {
  if (step.kind == ReachStep::Kind::kReached) return checker_.trail_.reached(step.macro);
  return checker_.checked_counts_[step.macro].test(step.values);
}

void KeptPage::set(const ReachStep& step, bool answer) {
  if (step.kind == ReachStep::Kind::kReached) {
    checker_.trail_.set_reached(step.macro, answer);
  } else {
    checker_.checked_counts_[step.macro].set(step.values, answer);
  }
}

bool KeptPage::still_holds(const Event& event) {
  // The reach's own doings are done as its steps are followed, so that a later step that
  // meets them finds them; undone when an answer differs.
  for (auto step = event.steps.begin(); step != event.steps.end(); ++step) {
    if (answer(*step) == step->answer) {
      if (!step->answer) set(*step, true);
      continue;
    }
    for (auto done = event.steps.begin(); done != step; ++done) {
      if (!done->answer) set(*done, false);
    }
    return false;
  }
  checker_.settled_[event.macro] = 1;
  return true;
}

KeptPage::Event KeptPage::first_invocation(std::uint32_t macro, const Place& at,
                                           std::vector<Finding>& findings) {
  Event event;
  event.macro = macro;
  event.first = findings.size();
  {
    const ExpansionChecker::Capture capture(checker_, findings, event.steps);
    checker_.settle(macro, at);
  }
  event.count = findings.size() - event.first;
  return event;
}

void KeptPage::replay(Report& report, std::size_t from, bool ready) {
  ExpansionChecker& checker = checker_;
  if (ready) {
    checker.report_ = &report;
  } else {
    checker.start_report(report);
    from = 0;
  }
  const auto start = elements_.begin() + static_cast<std::ptrdiff_t>(from);
  for (auto element = elements_.begin(); element != start; ++element) {
    if (element->quiet) continue;
    for (const Finding& finding : element->found->rules) report.add(finding);
    for (const Finding& finding : element->found->reached) report.add(finding);
    for (const Finding& finding : element->found->size) report.add(finding);
  }
  std::vector<Finding> reached;
  std::vector<Event> events;
  std::vector<ReachStep> counted;
  for (auto element = start; element != elements_.end(); ++element) {
    if (element->quiet) continue;
    Found& found = *element->found;
    for (const Finding& finding : found.rules) report.add(finding);
    if (element->first_macro != kNoMacro) {
      const Place at{file_, element->begin, element->end};
      reached.clear();
      events.clear();
      counted.clear();
      for (std::uint32_t index = element->first_macro; index != kNoMacro;
           index = checker.lista_macros_.next_same_name(index)) {
        // A silent macro's first invocation says nothing, and changes nothing that anything
        // after it asks: it is left out.
        if (checker.settled_[index] == 0 && !checker.graph_.silent(index)) {
          const auto kept = std::find_if(found.events.begin(), found.events.end(),
                                         [&](const Event& event) { return event.macro == index; });
          if (kept != found.events.end() && still_holds(*kept)) {
            Event event = std::move(*kept);
            const auto kept_findings =
                found.reached.begin() + static_cast<std::ptrdiff_t>(event.first);
            event.first = reached.size();
            std::move(kept_findings, kept_findings + static_cast<std::ptrdiff_t>(event.count),
                      std::back_inserter(reached));
            events.push_back(std::move(event));
          } else {
            events.push_back(first_invocation(index, at, reached));
          }
        }
        const ReachStep count{ReachStep::Kind::kCounted, false, element->values, index};
        if (static_cast<std::size_t>(checker.graph_.highest_reference(index)) > element->values &&
            !answer(count)) {
          std::vector<ReachStep> unasked;
          const ExpansionChecker::Capture capture(checker, reached, unasked);
          checker.check_references(index, element->values, at, kNoMacro);
          counted.push_back(count);
        }
      }
      found.reached.swap(reached);
      found.events.swap(events);
      found.counted.swap(counted);
      for (const Finding& finding : found.reached) report.add(finding);
    }
    for (const Finding& finding : found.size) report.add(finding);
  }
  turn_ = ++checker.state_turn_;
}

void KeptPage::undo(const Element& element) {
  if (element.quiet) return;
  for (const Event& event : element.found->events) {
    checker_.settled_[event.macro] = 0;
    for (const ReachStep& step : event.steps) {
      if (!step.answer) set(step, false);
    }
  }
  for (const ReachStep& step : element.found->counted) set(step, false);
}

}  // namespace folixa::check
