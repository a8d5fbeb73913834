#include "check/suggest.h"

#include <algorithm>
#include <cstdint>

namespace folixa::check {

std::size_t edit_distance(std::string_view a, std::string_view b, std::size_t limit) {
  if (a.size() < b.size()) std::swap(a, b);
  if (a.size() - b.size() > limit) return limit + 1;
  // One row of the usual table, b along it; a row whose every entry exceeds the limit
  // cannot lead anywhere closer.
  std::vector<std::size_t> row(b.size() + 1);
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

std::optional<std::string_view> closest_name(std::string_view name,
                                             const std::vector<std::string_view>& candidates) {
  std::optional<std::string_view> best;
  if (name.empty()) return best;
  std::size_t best_distance = SIZE_MAX;
  for (const std::string_view candidate : candidates) {
    if (candidate.empty()) continue;
    // A third of the longer name, rounded up: 'cabeza' may mean 'cabecera'.
    const std::size_t allowed = (std::max(name.size(), candidate.size()) + 2) / 3;
    const std::size_t limit = std::min(allowed, best_distance - 1);
    const std::size_t distance = edit_distance(name, candidate, limit);
    if (distance <= limit) {
      best = candidate;
      best_distance = distance;
      // An unknown name differs from every macro's: one edit is as close as it gets.
      if (distance == 1) break;
    }
  }
  return best;
}

}  // namespace folixa::check
