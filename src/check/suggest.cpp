#include "check/suggest.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <unordered_set>

namespace folixa::check {

namespace {

std::uint32_t hash_of(std::string_view text) {
  const std::size_t hash = std::hash<std::string_view>()(text);
  return static_cast<std::uint32_t>(hash ^ (hash >> 32U));
}

// Every string that `name` leaves after deleting at most `deletions` of its bytes, itself
// included, each once.
std::unordered_set<std::string> deletions_of(std::string_view name, std::size_t deletions) {
  std::unordered_set<std::string> found{std::string(name)};
  std::vector<std::string> level{std::string(name)};
  for (std::size_t round = 0; round < deletions; ++round) {
    std::vector<std::string> next;
    for (const std::string& text : level) {
      for (std::size_t at = 0; at < text.size(); ++at) {
        std::string shorter = text;
        shorter.erase(at, 1);
        if (found.insert(shorter).second) next.push_back(std::move(shorter));
      }
    }
    level = std::move(next);
  }
  return found;
}

}  // namespace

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

std::size_t edits_allowed(std::size_t length_a, std::size_t length_b) {
  return std::min(kMostEdits, (std::max(length_a, length_b) + 2) / 3);
}

NameIndex::NameIndex(std::vector<std::string_view> names) : names_(std::move(names)) {
  for (std::size_t i = 0; i < names_.size(); ++i) {
    const std::string_view name = names_[i];
    const auto index = static_cast<std::uint32_t>(i);
    if (name.empty()) continue;
    if (name.size() > kIndexedLength) {
      long_names_.push_back(index);
      continue;
    }
    // A shorter name is compared with one at least as long as itself only within a third of
    // its own length (see closest): that many deletions of it are enough.
    for (const std::string& left : deletions_of(name, edits_allowed(name.size(), 0))) {
      entries_.push_back({hash_of(left), index});
    }
  }
  std::sort(entries_.begin(), entries_.end());
}

std::optional<std::string_view> NameIndex::closest(std::string_view name) const {
  if (name.empty()) return std::nullopt;
  std::vector<std::uint32_t> candidates;
  // An indexed name within k edits of `name` shares with it a string that each reaches by at
  // most k deletions; names beyond the indexed length are compared one by one.
  if (name.size() <= kIndexedLength + kMostEdits) {
    for (const std::string& left : deletions_of(name, kMostEdits)) {
      const Entry key{hash_of(left), 0};
      for (auto at = std::lower_bound(entries_.begin(), entries_.end(), key);
           at != entries_.end() && at->hash == key.hash; ++at) {
        candidates.push_back(at->name);
      }
    }
  }
  candidates.insert(candidates.end(), long_names_.begin(), long_names_.end());
  std::sort(candidates.begin(), candidates.end());
  candidates.erase(std::unique(candidates.begin(), candidates.end()), candidates.end());

  std::optional<std::string_view> best;
  std::size_t best_distance = SIZE_MAX;
  for (const std::uint32_t candidate : candidates) {
    if (best_distance == 0) break;
    const std::string_view other = names_[candidate];
    const std::size_t allowed = edits_allowed(name.size(), other.size());
    const std::size_t limit = std::min(allowed, best_distance - 1);
    const std::size_t distance = edit_distance(name, other, limit);
    if (distance <= limit) {
      best = other;
      best_distance = distance;
    }
  }
  return best;
}

}  // namespace folixa::check
