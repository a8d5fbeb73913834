// The closest known name to a misspelt one, as compilers suggest it, found in an index of the
// names rather than by comparing with each.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "macros/macro.h"

namespace folixa::check {

// A suggestion is at most this many edits away, however long the names: further than that,
// a name was hardly meant for the other.
inline constexpr std::size_t kMostEdits = 3;

// The edit distance (insertions, deletions, substitutions) between `a` and `b`, or
// `limit` + 1 when it is larger than `limit`.
std::size_t edit_distance(std::string_view a, std::string_view b, std::size_t limit);

// How far apart two names may be for one to be suggested for the other: a third of the
// longer one's length, rounded up ('cabeza' may mean 'cabecera'), and at most kMostEdits.
std::size_t edits_allowed(std::size_t length_a, std::size_t length_b);

// The names that may be suggested, in a trie, and in a second trie read backwards. A look-up
// walks a trie with one row of the edit distance table per node, and leaves a node, with every
// name below it, as soon as no name there can be close enough. Two names within k edits
// share a first half or a last half that is within k / 2 of each other: one walk allows only
// that many edits while it reads the first half of the misspelt name, the other walk reads the
// last half backwards, and neither wanders through the many short prefixes that a few edits
// reach. A look-up then costs what the names near the misspelt one cost, however many others
// there are.
class NameIndex {
 public:
  // A look-up takes at most this many steps (a node of a trie against the misspelt name, some
  // nanoseconds each): well under a millisecond, whatever the names look like. Past it, the
  // look-up gives the first name it has met at the distance it was searching, which no name
  // beats, or none; names crowd so close only in tests.
  static constexpr std::size_t kMostSteps = std::size_t{1} << 16;

  // `names` in the order of preference: among names as close, the first wins. They must
  // outlive the index. `most_steps` bounds each look-up (tests make it small).
  explicit NameIndex(std::vector<std::string_view> names, std::size_t most_steps = kMostSteps);

  // The name closest to `name` within edits_allowed(), if there is one.
  [[nodiscard]] std::optional<std::string_view> closest(std::string_view name) const;

 private:
  // A node of a trie. The children of a node lie side by side, so that trying each of them
  // reads a few cache lines, and only a node the walk enters costs a line of its own.
  struct Node {
    std::uint32_t first;       // its first child
    std::uint32_t preference;  // the name that ends here, by its place in the order, or kNoName
    std::uint16_t children;    // how many children it has
    char byte;                 // the last byte that leads to it
  };
  static constexpr std::uint32_t kNoName = UINT32_MAX;
  class Walk;

  static std::vector<Node> trie_of(
      const std::vector<std::pair<std::string_view, std::uint32_t>>& unsorted);

  std::vector<std::string_view> names_;
  std::string backwards_;  // every name's bytes in reverse, one name after the other
  std::vector<Node> forward_;
  std::vector<Node> backward_;
  std::size_t most_steps_;
};

// The index of the names worth suggesting with `lista_macros`: every macro name that an
// invocation can reach, once, in file order, then the directives. The names view the list.
NameIndex suggestion_index(const ListaMacros& lista_macros);

}  // namespace folixa::check
