/*
 * Works out what each macro body does and what its expansion leads to, without expanding it.
 * analyse_body() turns a body into facts once; explore() then walks the calls depth first on its
 * own stack, where advance() picks the next macro, recursion() reports a chain that closes on
 * itself and finish() adds up height and size once the children are known. The results sit in two
 * vectors indexed by macro, so cycle, height and size answers hold only for macros that explore()
 * has reached.
 */
#include "check/body_graph.h"

#include <algorithm>
#include <limits>

#include "check/messages.h"
#include "check/printable.h"
#include "expander/analysis.h"
#include "expander/directives.h"
#include "expander/expansion.h"

namespace folixa::check {

namespace msg = check_messages;

// Both vectors get their full size here and never grow, so references to their elements stay valid
// during a walk. The list and the rules are held by reference and must outlive the graph.
BodyGraph::BodyGraph(const MacroSource& macros, InvocationRules& rules, std::uint64_t date_size)
    : macros_(macros),
      lista_macros_(macros.lista),
      rules_(rules),
      date_size_(date_size),
      bodies_(macros.lista.size()),
      nodes_(macros.lista.size()) {}

// The facts are computed once, but the findings may still grow afterwards: recursion() adds to
// them while exploring.
const BodyFacts& BodyGraph::body(std::uint32_t index) {
  if (!nodes_[index].analysed) analyse_body(index);
  return bodies_[index];
}

void BodyGraph::analyse_body(std::uint32_t index) {
  // Set before the work, so that the early return for a plain body counts as analysed too.
  nodes_[index].analysed = true;
  BodyFacts& facts = bodies_[index];
  const std::string_view contenido = lista_macros_[index].contenido;
  // A body without "@" invokes nothing: it is its text.
  if (lista_macros_.plain(index)) {
    facts.fixed_size = written_size(contenido);
    nodes_[index].silent = true;
    return;
  }
  const AnalysedText analysed = analyse(contenido, lista_macros_);
  using Element = AnalysedText::Element;
  for (const Element& element : analysed.elements) {
    if (element.kind == Element::Kind::kText) {
      facts.fixed_size = saturating_add(facts.fixed_size, written_size(element.text));
      continue;
    }
    // Carries where the body starts in the macro file, so that findings and calls are placed in
    // the file and not in the body.
    const ScannedText where{contenido, macros_.file, macros_.places[index].body, false};
    if (element.kind == Element::Kind::kMalformed) {
      facts.findings.push_back(rules_.malformed(element.malformed, where));
      continue;
    }
    const Occurrence occurrence{element.invocation, where};
    rules_.check(occurrence, element.resolution, facts.findings);
    const Invocation& invocation = element.invocation;
    switch (element.resolution.kind) {
      case Resolution::Kind::kMacros: {
        // The size of the invoked macros is not added here, since their bodies may not be analysed
        // yet; finish() adds it. The value sizes are final already, because values are never
        // expanded.
        Call call;
        call.at = occurrence.place().offset;
        call.end = occurrence.place().end;
        call.first = element.resolution.first_macro;
        call.values = occurrence.values();
        for (std::size_t i = 0; i < call.values; ++i) {
          call.value_sizes.push_back(written_size(invocation.valores->valor(i)));
        }
        facts.calls.push_back(std::move(call));
        break;
      }
      case Resolution::Kind::kFecha:
        facts.fixed_size = saturating_add(facts.fixed_size, date_size_);
        break;
      case Resolution::Kind::kFichero:
        // The rules have looked at the file; its size is known now.
        facts.fixed_size = saturating_add(facts.fixed_size,
                                          rules_.inclusion_size(included_name(invocation.valores)));
        break;
      case Resolution::Kind::kReference:
        // What a reference writes depends on the invocation, so it stays out of fixed_size and is
        // added by size_with_references().
        facts.references.push_back({occurrence.place().offset, occurrence.place().end,
                                    invocation.nombre, element.resolution.num_parametro});
        nodes_[index].highest_reference = std::max<std::int16_t>(nodes_[index].highest_reference,
                                                                 element.resolution.num_parametro);
        break;
      case Resolution::Kind::kReferenceBelowOne:
      case Resolution::Kind::kEcho:
        facts.fixed_size = saturating_add(facts.fixed_size, echo_size(invocation.nombre));
        break;
    }
  }
  // Only a body that invokes macros can be given a recursion's finding later.
  nodes_[index].silent = facts.calls.empty() && facts.findings.empty();
}

// A call expands every macro of its name, so a frame steps through those before moving to the next
// call. If call 0 names two macros, the first two steps return them both with following at 0, and
// the second also moves call to 1. That is why following is kept apart: call may already be past
// the one that led to the child.
bool BodyGraph::advance(Frame& frame, std::uint32_t& child) const {
  const BodyFacts& current = bodies_[frame.index];
  if (frame.next == kNoMacro) {
    if (frame.call == current.calls.size()) return false;
    frame.next = current.calls[frame.call].first;
  }
  child = frame.next;
  frame.following = frame.call;
  frame.next = lista_macros_.next_same_name(child);
  if (frame.next == kNoMacro) ++frame.call;
  return true;
}

void BodyGraph::explore(std::uint32_t root) {
  // A macro finished under an earlier root is not walked again.
  if (nodes_[root].state != Node::State::kNew) return;
  frames_.assign(1, Frame{root});
  nodes_[root].state = Node::State::kOpen;
  while (!frames_.empty()) {
    // advance() reads the facts without computing them, so the body must be analysed first.
    body(frames_.back().index);
    std::uint32_t child = kNoMacro;
    if (!advance(frames_.back(), child)) {
      finish(frames_.back().index);
      frames_.pop_back();
      continue;
    }
    Node& node = nodes_[child];
    if (node.state == Node::State::kNew) {
      // Marked open before its own calls are followed, so that a macro invoking itself is seen as
      // a recursion and not pushed again without end.
      node.state = Node::State::kOpen;
      frames_.push_back({child});
      continue;
    }
    // A finished child needs no visit: finish() reads its results from its node.
    if (node.state == Node::State::kOpen) recursion(child);
  }
}

// `child`, open further up, is invoked again: the chain runs from its open expansion to the
// call at the top.
void BodyGraph::recursion(std::uint32_t child) {
  const Frame& top = frames_.back();
  // Marked even when the chain is not reported again, since finish() and the callers rely on it.
  nodes_[top.index].cyclic = true;
  if (nodes_[child].in_reported_cycle) return;
  // Always found: the open macros are exactly those on the stack.
  const auto open = std::find_if(frames_.begin(), frames_.end(),
                                 [child](const Frame& f) { return f.index == child; });
  const Place at = place_of(bodies_[top.index].calls[top.following]);
  Finding finding{Severity::kError, at, {}, {}, Rule::kRecursion};
  std::vector<std::string_view> chain;
  // With a, b and c open and c invoking b, the chain is b, c and then b again. The one note is
  // placed where b invokes c; the call in c that closes the chain is the place of the finding
  // itself.
  for (auto step = open; step != frames_.end(); ++step) {
    nodes_[step->index].in_reported_cycle = true;
    chain.push_back(lista_macros_[step->index].nombre);
    if (step + 1 == frames_.end()) break;
    finding.notes.push_back(
        {place_of(bodies_[step->index].calls[step->following]),
         msg::invokes_here(printable(lista_macros_[step->index].nombre),
                           printable(lista_macros_[(step + 1)->index].nombre))});
  }
  finding.text = msg::recursion(printable(recursion_chain(chain, lista_macros_[child].nombre)));
  bodies_[top.index].findings.push_back(std::move(finding));
}

// Every child of a finished macro is finished too, or open above it (a recursion).
void BodyGraph::finish(std::uint32_t index) {
  Node& node = nodes_[index];
  const BodyFacts& current = bodies_[index];
  node.state = Node::State::kDone;
  node.height = 1;
  std::uint64_t size = current.fixed_size;
  for (std::uint32_t call = 0; call < current.calls.size(); ++call) {
    const Call& c = current.calls[call];
    for (std::uint32_t child = c.first; child != kNoMacro;
         child = lista_macros_.next_same_name(child)) {
      // A child in or above a cycle adds neither height nor size, so for a cyclic macro both cover
      // only its other calls. A macro that invokes itself is skipped here too: its state is
      // already done, but recursion() has marked it cyclic.
      if (nodes_[child].state != Node::State::kDone || nodes_[child].cyclic) {
        node.cyclic = true;
        continue;
      }
      // Children of heights 1 and 3 give height 4. On a tie the earlier call is kept.
      if (nodes_[child].height + 1 > node.height) {
        node.height = nodes_[child].height + 1;
        node.deepest_call = call;
        node.deepest = child;
      }
      size = saturating_add(size, expansion_size(child, c.value_sizes));
    }
  }
  node.size = size;
}

// Adds to the stored size what each reference writes: the value it picks or, when there is no such
// value, its echo. A stored size of 10 and one reference to a value of 5 bytes give 15.
std::uint64_t BodyGraph::size_with_references(std::uint32_t index,
                                              const std::vector<std::uint64_t>& value_sizes) const {
  std::uint64_t size = nodes_[index].size;
  for (const Reference& reference : bodies_[index].references) {
    const std::size_t value = referenced_value(value_sizes.size(), reference.number);
    size =
        saturating_add(size, value != kNoValue ? value_sizes[value] : echo_size(reference.nombre));
  }
  return size;
}

}  // namespace folixa::check
