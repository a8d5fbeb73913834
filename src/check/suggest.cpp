#include "check/suggest.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <span>
#include <stdexcept>
#include <string>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "check/definitions.h"
#include "expander/resolution.h"

namespace folixa::check {

std::size_t edit_distance(std::string_view a, std::string_view b, std::size_t limit) {
  if (a.size() < b.size()) std::swap(a, b);
  if (a.size() - b.size() > limit) return limit + 1;
  // One row of the usual table, b along it; a row whose every entry exceeds the limit
  // cannot lead anywhere closer. Names are short: the row is on the stack for them.
  constexpr std::size_t kOnStack = 128;
  std::array<std::size_t, kOnStack> small{};
  std::vector<std::size_t> large;
  if (b.size() + 1 > kOnStack) large.resize(b.size() + 1);
  const std::span<std::size_t> row =
      large.empty() ? std::span<std::size_t>(small.data(), b.size() + 1) : std::span(large);
  for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    std::size_t diagonal = row[0];
    row[0] = i;
    std::size_t best = row[0];
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::size_t above = row[j];
      row[j] = std::min({above + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0U : 1U)});
      diagonal = above;
      best = std::min(best, row[j]);
    }
    if (best > limit) return limit + 1;
  }
  return std::min(row[b.size()], limit + 1);
}

std::size_t edits_allowed(std::size_t length_a, std::size_t length_b) {
  return std::min(kMostEdits, (std::max(length_a, length_b) + 2) / 3);
}

NameIndex::NameIndex(std::vector<std::string_view> names, std::size_t most_steps)
    : names_(std::move(names)), most_steps_(most_steps) {
  std::vector<std::pair<std::string_view, std::uint32_t>> ahead;
  std::size_t bytes = 0;
  for (std::size_t i = 0; i < names_.size(); ++i) {
    if (names_[i].empty()) continue;
    ahead.emplace_back(names_[i], static_cast<std::uint32_t>(i));
    bytes += names_[i].size();
  }
  // Room for every reversed name at once: the views taken below must never move.
  backwards_.reserve(bytes);
  std::vector<std::pair<std::string_view, std::uint32_t>> behind;
  behind.reserve(ahead.size());
  for (const auto& [name, preference] : ahead) {
    const std::size_t start = backwards_.size();
    backwards_.append(name.rbegin(), name.rend());
    behind.emplace_back(std::string_view(backwards_).substr(start), preference);
  }
  forward_ = trie_of(ahead);
  backward_ = trie_of(behind);
}

namespace {

// A name as it is sorted for a trie: its first kHeadBytes bytes in two words, the first byte
// highest, so that most comparisons and most reads of its bytes touch no name at all.
struct HeadedName {
  static constexpr std::size_t kHeadBytes = 16;
  std::uint64_t high = 0;  // bytes 0 to 7, 0 past the name's end
  std::uint64_t low = 0;   // bytes 8 to 15
  std::string_view name;
  std::uint32_t preference = 0;

  HeadedName(std::string_view whole, std::uint32_t preference_)
      : name(whole), preference(preference_) {
    for (std::size_t i = 0; i < std::min(kHeadBytes, whole.size()); ++i) {
      const std::uint64_t byte = static_cast<unsigned char>(whole[i]);
      (i < 8 ? high : low) |= byte << (56U - 8U * (i % 8));
    }
  }

  [[nodiscard]] char at(std::size_t depth) const {
    if (depth >= kHeadBytes) return name[depth];
    return static_cast<char>((depth < 8 ? high : low) >> (56U - 8U * (depth % 8)));
  }
  // In byte order as unsigned bytes, a name before those it starts; equal names in the order
  // of preference.
  friend bool operator<(const HeadedName& a, const HeadedName& b) {
    if (a.high != b.high) return a.high < b.high;
    if (a.low != b.low) return a.low < b.low;
    // The heads agree, zeros past a short name's end included: what follows decides, then
    // the length.
    const int rest = a.name.substr(std::min(kHeadBytes, a.name.size()))
                         .compare(b.name.substr(std::min(kHeadBytes, b.name.size())));
    if (rest != 0) return rest < 0;
    if (a.name.size() != b.name.size()) return a.name.size() < b.name.size();
    return a.preference < b.preference;
  }
};

// How many bytes `a` and `b` start with alike.
std::size_t common_start(const HeadedName& a, const HeadedName& b) {
  const std::size_t shorter = std::min(a.name.size(), b.name.size());
  std::size_t same = HeadedName::kHeadBytes;
  if (a.high != b.high) {
    same = static_cast<std::size_t>(std::countl_zero(a.high ^ b.high)) / 8;
  } else if (a.low != b.low) {
    same = 8 + static_cast<std::size_t>(std::countl_zero(a.low ^ b.low)) / 8;
  } else {
    while (same < shorter && a.name[same] == b.name[same]) ++same;
  }
  return std::min(same, shorter);
}

}  // namespace

std::vector<NameIndex::Node> NameIndex::trie_of(
    const std::vector<std::pair<std::string_view, std::uint32_t>>& unsorted) {
  // Sorted, the names below a node are a run of them, and so are those below each child: a
  // node's children are made side by side from the run, the first of equal names kept.
  std::vector<HeadedName> names;
  names.reserve(unsorted.size());
  for (const auto& [name, preference] : unsorted) names.emplace_back(name, preference);
  std::sort(names.begin(), names.end());
  // Each name adds a node for each byte past what it shares with the one before it.
  std::size_t count = 1;
  for (std::size_t i = 0; i < names.size(); ++i) {
    count += names[i].name.size() - (i == 0 ? 0 : common_start(names[i - 1], names[i]));
  }
  if (count >= kNoName) throw std::length_error("too many names to index");
  std::vector<Node> nodes;
  nodes.reserve(count);
  nodes.push_back({0, kNoName, 0, '\0'});
  // Makes the one child of `node`, a node for `byte`, and returns it.
  const auto only_child = [&](std::uint32_t node, char byte) {
    nodes[node].first = static_cast<std::uint32_t>(nodes.size());
    nodes[node].children = 1;
    nodes.push_back({0, kNoName, 0, byte});
    return static_cast<std::uint32_t>(nodes.size() - 1);
  };
  // The names of names[from, to) below `node`, which stands for their first `depth` bytes.
  // Made depth first, so that once a run is small its names stay in the cache for every
  // byte below; what they all share, and all of a name that is alone, are made at once, a
  // node a byte, without a pass over the names for each.
  struct Pending {
    std::uint32_t node;
    std::size_t from;
    std::size_t to;
    std::size_t depth;
  };
  std::vector<Pending> pending{{0, 0, names.size(), 0}};
  std::vector<Pending> children;
  while (!pending.empty()) {
    const Pending run = pending.back();
    pending.pop_back();
    const std::size_t from = run.from;
    const std::size_t to = run.to;
    std::uint32_t node = run.node;
    std::size_t depth = run.depth;
    if (from == to) continue;
    if (to - from == 1) {
      for (; depth < names[from].name.size(); ++depth) {
        node = only_child(node, names[from].at(depth));
      }
      nodes[node].preference = names[from].preference;
      continue;
    }
    // Sorted, the first and the last of the run share what all of them share.
    const std::size_t shared = common_start(names[from], names[to - 1]);
    for (; depth < shared; ++depth) node = only_child(node, names[from].at(depth));
    std::size_t i = from;
    // The names that end here sort first.
    if (names[i].name.size() == depth) nodes[node].preference = names[i].preference;
    while (i < to && names[i].name.size() == depth) ++i;
    nodes[node].first = static_cast<std::uint32_t>(nodes.size());
    children.clear();
    while (i < to) {
      const char byte = names[i].at(depth);
      const std::size_t start = i;
      while (i < to && names[i].at(depth) == byte) ++i;
      children.push_back({static_cast<std::uint32_t>(nodes.size()), start, i, depth + 1});
      nodes.push_back({0, kNoName, 0, byte});
      ++nodes[node].children;
    }
    // The first child on top, to be made next.
    pending.insert(pending.end(), children.rbegin(), children.rend());
  }
  return nodes;
}

// One walk of a trie for one misspelt name and one bound of edits. Only the cells of the edit
// distance table within `bound` of its diagonal can hold `bound` or less: each row keeps
// those, 2 * bound + 1 of them (at most 7, in one block of kLanes bytes), and a cell beyond
// its limit counts as bound + 1. The limit is `early` for the cells of the name's first
// `split` bytes, `bound` past them. Cell k of row r stands for column r + k - bound.
class NameIndex::Walk {
 public:
  struct Found {
    std::uint32_t preference = kNoName;  // the first of the names met within the bound
    bool cut_short = false;              // the steps ran out before the walk ended
  };

  // Byte kMostEdits + c of `letters_` and `limits_` is column c's byte of the name and limit
  // plus one; every other byte is 0 (no column, no cell), as far as a row reads.
  explicit Walk(std::string_view name)
      : name_(name),
        letters_(name.size() + kMostEdits + kLanes + 2, '\0'),
        limits_(letters_.size(), 0),
        rows_((name.size() + kMostEdits + 2) * kLanes) {
    for (std::size_t column = 1; column <= name.size(); ++column) {
      letters_[kMostEdits + column] = name[column - 1];
    }
  }

  // Sets the walk for a bound and a split, before a search.
  void prepare(std::size_t bound, std::size_t early, std::size_t split) {
    bound_ = bound;
    beyond_ = static_cast<std::uint8_t>(bound + 1);
    shift_ = kMostEdits - bound;
    for (std::size_t column = 0; column <= name_.size(); ++column) {
      limits_[kMostEdits + column] =
          static_cast<std::uint8_t>((column < split ? early : bound) + 1);
    }
    cells_.fill(0);
    std::fill_n(cells_.begin(), 2 * bound + 1, 0xFF);
    // Each row is made whole from the one above before it is read: only the first is set,
    // its first columns reached by as many insertions.
    std::memset(rows_.data(), beyond_, kLanes);
    for (std::size_t column = 0; column <= bound; ++column) {
      if (column < limits_[kMostEdits + column]) {
        rows_[bound + column] = static_cast<std::uint8_t>(column);
      }
    }
  }

  // Walks `trie`, adding the steps it takes to `steps`, until they reach `most_steps`.
  Found search(const std::vector<Node>& trie, std::size_t& steps, std::size_t most_steps) {
    Found found;
    const std::size_t deepest = name_.size() + bound_;
    // The nodes entered, each with the next of its children to try; a node's depth is its
    // place here.
    std::vector<std::pair<std::uint32_t, std::uint32_t>>& entered = entered_;
    entered.assign(1, {0, 0});
    while (!entered.empty()) {
      auto& [parent, tried] = entered.back();
      if (tried == trie[parent].children) {
        entered.pop_back();
        continue;
      }
      const std::uint32_t at = trie[parent].first + tried++;
      const Node& node = trie[at];
      const std::size_t depth = entered.size();
      if (steps == most_steps) {
        found.cut_short = true;
        return found;
      }
      ++steps;
      // No name below a node beyond the bound is within it either.
      if (depth > deepest || !next_row(depth, node.byte)) continue;
      if (node.preference < found.preference) {
        const std::size_t distance = distance_at(depth);
        if (distance <= bound_ && distance <= edits_allowed(name_.size(), depth)) {
          found.preference = node.preference;
        }
      }
      if (node.children > 0) entered.emplace_back(at, 0);
    }
    return found;
  }

 private:
  static constexpr std::size_t kLanes = 16;

  // Row `depth` from the one above it, for a candidate whose byte there is `byte`; false when
  // every cell of it is beyond its limit.
  bool next_row(std::size_t depth, char byte) {
    const std::uint8_t* above = &rows_[(depth - 1) * kLanes];
    std::uint8_t* row = &rows_[depth * kLanes];
#if defined(__SSE2__)
    const __m128i one = _mm_set1_epi8(1);
    const __m128i beyond = _mm_set1_epi8(static_cast<char>(beyond_));
    const __m128i last = _mm_loadu_si128(reinterpret_cast<const __m128i*>(above));
    const __m128i same = _mm_cmpeq_epi8(
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(letters_.data() + depth + shift_)),
        _mm_set1_epi8(byte));
    // A replacement (or a match) from the cell up and left, a removal from the cell up; cell
    // k + 1 of the row above is past the last one as none.
    const __m128i replaced = _mm_adds_epu8(last, _mm_andnot_si128(same, one));
    const __m128i removed = _mm_adds_epu8(
        _mm_or_si128(_mm_srli_si128(last, 1), _mm_slli_si128(beyond, kLanes - 1)), one);
    __m128i cells = _mm_min_epu8(replaced, removed);
    // Insertions: each cell at most the one before it plus one, in three doublings. (One may
    // start from a cell that its limit then takes out: what it leads to is still the cost of
    // an alignment, only looked at where it need not be.)
    const __m128i all = _mm_set1_epi8(static_cast<char>(0xFF));
    cells = _mm_min_epu8(
        cells, _mm_adds_epu8(
                   _mm_or_si128(_mm_slli_si128(cells, 1), _mm_srli_si128(all, kLanes - 1)), one));
    cells = _mm_min_epu8(cells, _mm_adds_epu8(_mm_or_si128(_mm_slli_si128(cells, 2),
                                                           _mm_srli_si128(all, kLanes - 2)),
                                              _mm_set1_epi8(2)));
    cells = _mm_min_epu8(cells, _mm_adds_epu8(_mm_or_si128(_mm_slli_si128(cells, 4),
                                                           _mm_srli_si128(all, kLanes - 4)),
                                              _mm_set1_epi8(4)));
    cells = _mm_min_epu8(cells, beyond);
    // Kept where below the limit: the limits hold 0 past the row's cells.
    const __m128i limits = _mm_and_si128(
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(limits_.data() + depth + shift_)),
        _mm_load_si128(reinterpret_cast<const __m128i*>(cells_.data())));
    const __m128i kept = _mm_cmplt_epi8(cells, limits);
    cells = _mm_or_si128(_mm_and_si128(kept, cells), _mm_andnot_si128(kept, beyond));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(row), cells);
    return _mm_movemask_epi8(kept) != 0;
#else
    const std::size_t width = 2 * bound_ + 1;
    bool within = false;
    for (std::size_t k = 0; k < width; ++k) {
      const int replaced = above[k] + (letters_[depth + shift_ + k] == byte ? 0 : 1);
      const int removed = (k + 1 < width ? above[k + 1] : beyond_) + 1;
      const int inserted = (k > 0 ? row[k - 1] : beyond_) + 1;
      const int cell = std::min({replaced, removed, inserted});
      const bool kept = cell < limits_[depth + shift_ + k];
      row[k] = kept ? static_cast<std::uint8_t>(cell) : beyond_;
      within = within || kept;
    }
    return within;
#endif
  }

  // The distance between the name and the candidate whose last row is `depth`.
  [[nodiscard]] std::size_t distance_at(std::size_t depth) const {
    if (name_.size() + bound_ < depth) return bound_ + 1;
    const std::size_t k = name_.size() + bound_ - depth;
    return k > 2 * bound_ ? bound_ + 1 : rows_[depth * kLanes + k];
  }

  std::string_view name_;
  std::size_t bound_ = 0;
  std::size_t shift_ = 0;  // kMostEdits - bound_: where a row's cells start in the columns
  std::uint8_t beyond_ = 1;
  std::string letters_;
  std::vector<std::uint8_t> limits_;
  std::vector<std::uint8_t> rows_;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> entered_;
  alignas(kLanes) std::array<std::uint8_t, kLanes> cells_{};  // 0xFF in each lane that is a cell
};

std::optional<std::string_view> NameIndex::closest(std::string_view name) const {
  if (name.empty()) return std::nullopt;
  const std::string backwards(name.rbegin(), name.rend());
  // The first half of the name, read forwards, and the rest, read backwards.
  const std::size_t split = (name.size() + 1) / 2;
  std::size_t steps = 0;
  Walk ahead(name);
  Walk behind(backwards);
  // Bounds of none, one, two and three edits in turn: the first that finds a name has found
  // the closest ones.
  for (std::size_t bound = 0; bound <= kMostEdits; ++bound) {
    // A name this far away is allowed only when it is long enough: past that length, none is.
    if (bound > edits_allowed(name.size(), name.size() + bound)) break;
    // An alignment within `bound` edits spends at most half of them on one side of the split
    // (see the class): one walk or the other finds it.
    const std::size_t early = bound / 2;
    ahead.prepare(bound, early, split);
    const Walk::Found first = ahead.search(forward_, steps, most_steps_);
    behind.prepare(bound, early, name.size() - split + 1);
    const Walk::Found second =
        first.cut_short ? first : behind.search(backward_, steps, most_steps_);
    const std::uint32_t preference = std::min(first.preference, second.preference);
    if (preference != kNoName) return names_[preference];
    if (second.cut_short) break;
  }
  return std::nullopt;
}

NameIndex suggestion_index(const ListaMacros& lista_macros) {
  // Only names that an invocation can reach are worth suggesting, each where it first stands:
  // the later macros of a name are marked as the first is met, along the list's own links.
  std::vector<std::string_view> names;
  names.reserve(lista_macros.size() + 2);
  std::vector<bool> later(lista_macros.size());
  for (std::uint32_t index = 0; index < lista_macros.size(); ++index) {
    if (later[index]) continue;
    for (std::uint32_t next = lista_macros.next_same_name(index); next != ListaMacros::kNone;
         next = lista_macros.next_same_name(next)) {
      later[next] = true;
    }
    const std::string_view nombre = lista_macros[index].nombre;
    if (invocable(nombre)) names.push_back(nombre);
  }
  for (const std::string_view builtin : {kFechaName, kFicheroName}) {
    if (lista_macros.first_named(builtin) == ListaMacros::kNone) names.push_back(builtin);
  }
  return NameIndex(std::move(names));
}

}  // namespace folixa::check
