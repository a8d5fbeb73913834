// The closest known name to a misspelt one, as compilers suggest it, found in an index of the
// names rather than by comparing with each.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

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

// The names that may be suggested, indexed by what is left of each after up to as many
// deletions as it allows: two names within k edits of each other share a string that each
// reaches by deleting at most k of its bytes. A look-up then costs the same however many
// names there are.
class NameIndex {
 public:
  // Names longer than this are few; they are compared one by one rather than indexed.
  static constexpr std::size_t kIndexedLength = 16;

  // `names` in the order of preference: among names as close, the first wins. They must
  // outlive the index.
  explicit NameIndex(std::vector<std::string_view> names);

  // The name closest to `name` within edits_allowed(), if there is one.
  [[nodiscard]] std::optional<std::string_view> closest(std::string_view name) const;

 private:
  struct Entry {
    std::uint32_t hash;
    std::uint32_t name;
    friend bool operator<(const Entry& a, const Entry& b) {
      return a.hash < b.hash || (a.hash == b.hash && a.name < b.name);
    }
  };

  std::vector<std::string_view> names_;
  std::vector<Entry> entries_;             // sorted by hash
  std::vector<std::uint32_t> long_names_;  // indices of names beyond kIndexedLength
};

}  // namespace folixa::check
