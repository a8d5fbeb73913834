// The suggestion index against comparing with every name: the same suggestion, the first of
// equally close names included, on names drawn at random and on names made to crowd together.
#include "check/suggest.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace folixa {
namespace {

// What comparing with every name suggests: the closest within its allowance, the first of
// equals in the order given.
std::optional<std::string_view> closest_of_all(const std::vector<std::string_view>& names,
                                               std::string_view query) {
  std::optional<std::string_view> best;
  // No distance measured here reaches this starting value, so the first name within its allowance
  // is taken however far it is.
  std::size_t best_distance = SIZE_MAX;
  if (query.empty()) return best;
  for (const std::string_view name : names) {
    if (name.empty()) continue;
    // The allowance comes from both lengths, so it is worked out anew for each name: a name can be
    // nearer than another and still be refused.
    const std::size_t allowed = check::edits_allowed(query.size(), name.size());
    const std::size_t distance = check::edit_distance(query, name, allowed);
    // The strict comparison is what keeps the first of equals. With "less or equal", a later name
    // at the same distance would replace it.
    if (distance <= allowed && distance < best_distance) {
      best_distance = distance;
      best = name;
    }
  }
  return best;
}

// Draws that depend only on the seed and on the calls made before, so a failing query comes up
// again on the next run. Adding or reordering calls changes every value drawn after them.
class Random {
 public:
  explicit Random(std::uint64_t seed) : state_(seed) {}
  std::uint64_t below(std::uint64_t range) {
    // Unsigned arithmetic wraps modulo 2^64, which the generator relies on.
    state_ = state_ * 6364136223846793005ULL + 1442695040888963407ULL;
    // The low bits of such a generator repeat after short periods, so the upper 31 are used. The
    // range must not be zero and should stay well under 2^31.
    return (state_ >> 33U) % range;
  }
  std::string word(std::string_view letters, std::size_t shortest, std::size_t longest) {
    // Both bounds are included: for 1 and 24, below(24) gives 0 to 23 and the length is 1 to 24.
    // `longest` must not be under `shortest`, or the unsigned subtraction wraps.
    std::string text(shortest + below(longest - shortest + 1), ' ');
    for (char& c : text) c = letters[below(letters.size())];
    return text;
  }
  // `text` after up to `edits` random insertions, deletions and substitutions.
  std::string edited(std::string text, std::string_view letters, std::size_t edits) {
    // The count is drawn once, and may be zero, which leaves the text as it was.
    for (std::size_t n = below(edits + 1); n > 0; --n) {
      // The position may be one past the last byte, where an insertion appends. Deletion and
      // substitution do nothing there, which also covers a text already emptied by earlier
      // deletions.
      const std::size_t at = below(text.size() + 1);
      const char letter = letters[below(letters.size())];
      switch (below(3)) {
        case 0:
          text.insert(at, 1, letter);
          break;
        case 1:
          if (at < text.size()) text.erase(at, 1);
          break;
        default:
          if (at < text.size()) text[at] = letter;
      }
    }
    return text;
  }

 private:
  std::uint64_t state_;
};

// One kind of test data: `names` is called once, then `query` many times with the names it made,
// both drawing from the same generator.
struct NameSet {
  const char* what;
  std::function<std::vector<std::string>(Random&)> names;
  std::function<std::string(Random&, const std::vector<std::string>&)> query;
};

TEST(Suggestions, TheIndexFindsWhatComparingWithEveryNameFindsOnEveryKindOfNameSet) {
  const std::vector<NameSet> sets = {
      {"random names of two letters, up to 24 bytes, the long ones too",
       [](Random& r) {
         std::vector<std::string> names;
         for (int i = 0; i < 400; ++i) names.push_back(r.word("ab", 1, 24));
         return names;
       },
       [](Random& r, const std::vector<std::string>&) { return r.word("ab", 1, 26); }},
      {"words of a real alphabet, misspelt by up to four edits",
       [](Random& r) {
         std::vector<std::string> names;
         for (int i = 0; i < 1000; ++i)
           names.push_back(r.word("abcdefghijklmnopqrstuvwxyz_", 2, 14));
         return names;
       },
       [](Random& r, const std::vector<std::string>& names) {
         return r.edited(names[r.below(names.size())], "abcdefghijklmnopqrstuvwxyz_", 4);
       }},
      {"names crowded around a few, each a few edits from the others, ties everywhere",
       [](Random& r) {
         const std::vector<std::string> bases = {"cabecera", "pie", "menu_lateral", "enlace"};
         std::vector<std::string> names;
         // Zero edits are common, so the same text is stored many times. Three deletions can also
         // empty "pie", and an empty name must never be suggested.
         for (int i = 0; i < 1000; ++i) names.push_back(r.edited(bases[r.below(4)], "abcen_", 3));
         return names;
       },
       [](Random& r, const std::vector<std::string>& names) {
         return r.edited(names[r.below(names.size())], "abcen_xyz", 3);
       }},
      {"names that share long runs (nombre<n>abc), asked for others (nada<n>xyz) and near ones",
       [](Random&) {
         std::vector<std::string> names;
         for (int n = 0; n < 2000; ++n) names.push_back("nombre" + std::to_string(n) + "abc");
         return names;
       },
       [](Random& r, const std::vector<std::string>& names) {
         if (r.below(2) == 0) return "nada" + std::to_string(r.below(2000)) + "xyz";
         return r.edited(names[r.below(names.size())], "0123456789abcnombre", 3);
       }},
      {"names past sixteen bytes that start alike, and names with NUL and high bytes",
       [](Random& r) {
         std::vector<std::string> names;
         // The shared start is 18 bytes long, so these names differ only after it. The explicit
         // length 4 keeps the letters after the NUL, where a plain literal would end.
         for (int i = 0; i < 300; ++i)
           names.push_back("cabecera_de_pagina" + r.word(std::string("ab\0\xE9", 4), 0, 6));
         for (int i = 0; i < 300; ++i) names.push_back(r.word(std::string("a\0\xE9", 3), 1, 20));
         return names;
       },
       [](Random& r, const std::vector<std::string>& names) {
         return r.edited(names[r.below(names.size())], std::string("ab\0\xE9", 4), 3);
       }},
      {"one byte names and names of one repeated byte",
       [](Random& r) {
         std::vector<std::string> names;
         for (int i = 0; i < 300; ++i)
           names.push_back(std::string(1 + r.below(30), "xy"[r.below(2)]));
         for (char c = 'a'; c <= 'z'; ++c) names.emplace_back(1, c);
         return names;
       },
       [](Random& r, const std::vector<std::string>&) {
         // Runs of up to 33 bytes go past the longest stored name, which has 30.
         return r.below(2) == 0 ? std::string(1 + r.below(33), 'x') : r.word("axyz", 1, 4);
       }},
  };
  for (const NameSet& set : sets) {
    // Each set starts from the same seed, so adding or moving a set leaves the draws of the others
    // unchanged.
    Random random(1999);
    const std::vector<std::string> stored = set.names(random);
    // The views point into `stored`, which must stay alive and unchanged while they are used.
    const std::vector<std::string_view> names(stored.begin(), stored.end());
    const check::NameIndex index(names);
    for (int i = 0; i < 1000; ++i) {
      const std::string query = set.query(random, stored);
      // The texts are compared, not their positions, so either copy of a repeated name is
      // accepted. Two empty results also agree.
      ASSERT_EQ(index.closest(query), closest_of_all(names, query)) << set.what << ": " << query;
    }
  }
}

// A look-up that runs out of steps stops: what it suggests then is as close as the closest
// name, or nothing. Here the steps are made few, so that most look-ups among these crowded
// names run out.
TEST(Suggestions, ALookUpThatRunsOutOfStepsSuggestsNothingFurtherThanTheClosest) {
  Random random(7);
  std::vector<std::string> stored;
  for (int i = 0; i < 3000; ++i) stored.push_back(random.word("ab", 6, 12));
  const std::vector<std::string_view> names(stored.begin(), stored.end());
  constexpr std::size_t kFewSteps = 40;
  const check::NameIndex index(names, kFewSteps);
  int stopped = 0;
  for (int i = 0; i < 500; ++i) {
    // No stored name has a "c", so each one in a query costs at least an edit and exact matches
    // are rare.
    const std::string query = random.word("abc", 6, 12);
    const std::optional<std::string_view> expected = closest_of_all(names, query);
    const std::optional<std::string_view> suggested = index.closest(query);
    if (!suggested) {
      // Counted only where a close name exists: otherwise finding nothing is the right answer and
      // does not show that the look-up stopped.
      stopped += expected ? 1 : 0;
      continue;
    }
    ASSERT_TRUE(expected.has_value()) << query;
    // Distances are compared rather than names, since a look-up cut short may have met a different
    // name that is equally close.
    EXPECT_EQ(check::edit_distance(query, *suggested, 3), check::edit_distance(query, *expected, 3))
        << query;
  }
  // Without a look-up that missed an existing name, the checks above would pass without showing
  // that the step limit was ever reached.
  EXPECT_GT(stopped, 0);
}

}  // namespace
}  // namespace folixa
