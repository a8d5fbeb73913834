// The graph of macro bodies: what each body does whenever it is expanded, and what follows
// from the bodies it invokes in turn (recursion, how deep the expansion nests, how much it
// writes), worked out once without expanding anything.
//
// A body's findings depend on an invocation only through the number of its values, since
// values are never expanded: so each body is analysed once and the graph explored once.
#pragma once

#include <algorithm>
#include <cstdint>
#include <limits>
#include <string_view>
#include <vector>

#include "check/invocation_rules.h"
#include "check/report.h"
#include "macros/loader.h"
#include "macros/macro.h"
#include "textio/text_writer.h"

namespace folixa::check {

inline constexpr std::uint32_t kNoMacro = ListaMacros::kNone;

// Sizes of expansions saturate: an exponential one is only known to be huge.
inline std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  return a > std::numeric_limits<std::uint64_t>::max() - b
             ? std::numeric_limits<std::uint64_t>::max()
             : a + b;
}

// An invocation in a body that expands macros.
struct Call {
  std::uint64_t at = 0;   // its "@" in the macro file
  std::uint64_t end = 0;  // just after its ";" or "}"
  std::uint32_t first = kNoMacro;
  std::size_t values = 0;
  std::vector<std::uint64_t> value_sizes;  // each value as it would be written
};

// A reference to a parameter of the invocation being expanded.
struct Reference {
  std::uint64_t at = 0;
  std::uint64_t end = 0;
  std::string_view nombre;
  int number = 0;  // from 1
};

// What a body does, the same whenever it is expanded.
struct BodyFacts {
  std::vector<Finding> findings;
  std::vector<Call> calls;
  std::vector<Reference> references;
  std::uint64_t fixed_size = 0;  // text, echoes and directives, as written
};

class BodyGraph {
 public:
  BodyGraph(const MacroSource& macros, InvocationRules& rules, std::uint64_t date_size);

  // Where a call stands in the macro file.
  [[nodiscard]] Place place_of(const Call& call) const { return macros_.range(call.at, call.end); }

  // The body of macro `index`, analysed on first need.
  const BodyFacts& body(std::uint32_t index);

  // Explores everything that the expansion of `root` reaches, once: a macro met again while
  // it is open is a recursion, found with the chain folixa would print, and reported in the
  // findings of the body that invokes it. Macros that reach each other are reported once,
  // at the first recursion among them, where folixa would stop: a deep chain whose every
  // macro invokes the first again is one finding, not one a macro.
  void explore(std::uint32_t root);

  // The highest parameter that the body of `index` refers to (0: none); analysed already,
  // by body().
  [[nodiscard]] int highest_reference(std::uint32_t index) const {
    return nodes_[index].highest_reference;
  }

  // After explore():
  // Whether expanding `index` says nothing, from wherever it is invoked: its body invokes no
  // macro and holds no finding.
  [[nodiscard]] bool silent(std::uint32_t index) const { return nodes_[index].silent; }
  // Whether the expansion of `index` reaches a recursion.
  [[nodiscard]] bool cyclic(std::uint32_t index) const { return nodes_[index].cyclic; }
  // How many macros are open at once at its deepest, itself included.
  [[nodiscard]] std::uint32_t height(std::uint32_t index) const { return nodes_[index].height; }
  // Where its deepest expansion goes: the call of its body, and the macro it expands.
  [[nodiscard]] const Call& deepest_call(std::uint32_t index) const {
    return bodies_[index].calls[nodes_[index].deepest_call];
  }
  [[nodiscard]] std::uint32_t deepest(std::uint32_t index) const { return nodes_[index].deepest; }
  // What an expansion of `index` writes when the invocation's values take `value_sizes`
  // bytes each; saturates.
  [[nodiscard]] std::uint64_t expansion_size(std::uint32_t index,
                                             const std::vector<std::uint64_t>& value_sizes) const {
    if (nodes_[index].highest_reference == 0) return nodes_[index].size;
    return size_with_references(index, value_sizes);
  }

  // Walks the expansion of `root` as folixa expands it, depth first without recursion: for
  // each call of each body, every macro it expands. `enter(parent, call, child)` says
  // whether to go on into the body of `child`.
  template <typename Enter>
  void walk(std::uint32_t root, Enter&& enter) {
    std::vector<Frame> frames(1, Frame{root});
    while (!frames.empty()) {
      std::uint32_t child = kNoMacro;
      Frame& frame = frames.back();
      body(frame.index);
      if (!advance(frame, child)) {
        frames.pop_back();
        continue;
      }
      const std::uint32_t parent = frame.index;
      if (enter(parent, bodies_[parent].calls[frame.following], child)) {
        frames.push_back({child});
      }
    }
  }

 private:
  // What every page invocation of a macro asks is here, kept small: a page of many macros
  // looks up one of these per invocation.
  struct Node {
    enum class State : std::uint8_t { kNew, kOpen, kDone };
    State state = State::kNew;
    bool analysed = false;
    bool cyclic = false;
    bool in_reported_cycle = false;  // on the chain of a recursion reported already
    bool silent = false;  // its body invokes no macro and holds no finding, which stays so
    std::int16_t highest_reference = 0;
    std::uint32_t height = 0;
    std::uint32_t deepest_call = 0;
    std::uint32_t deepest = kNoMacro;
    std::uint64_t size = 0;  // what its expansion writes, references aside; saturates
  };
  // A macro being walked, depth first: which of its body's calls comes next.
  struct Frame {
    std::uint32_t index = kNoMacro;
    std::size_t call = 0;           // the call whose macros are being followed
    std::uint32_t next = kNoMacro;  // the next macro of that call's name
    std::size_t following = 0;      // the call that led to the macro above this frame
  };

  void analyse_body(std::uint32_t index);
  [[nodiscard]] std::uint64_t size_with_references(
      std::uint32_t index, const std::vector<std::uint64_t>& value_sizes) const;
  // Moves the frame on to the next macro its body expands; false when there is none.
  bool advance(Frame& frame, std::uint32_t& child) const;
  void recursion(std::uint32_t child);
  void finish(std::uint32_t index);

  MacroSource macros_;
  const ListaMacros& lista_macros_;
  InvocationRules& rules_;
  std::uint64_t date_size_;
  std::vector<BodyFacts> bodies_;
  std::vector<Node> nodes_;
  std::vector<Frame> frames_;  // the walk in progress, kept to spare its allocation
};

}  // namespace folixa::check
