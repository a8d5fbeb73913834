// The closest known name to a misspelt one, as compilers suggest it.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace folixa::check {

// The edit distance (insertions, deletions, substitutions) between `a` and `b`, or
// `limit` + 1 when it is larger than `limit`.
std::size_t edit_distance(std::string_view a, std::string_view b, std::size_t limit);

// The candidate closest to `name`, if one is close enough that it was probably meant: at
// most a third of the longer name's length away, rounded up. The first of equals wins.
std::optional<std::string_view> closest_name(std::string_view name,
                                             const std::vector<std::string_view>& candidates);

}  // namespace folixa::check
