#include "check/suggest.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <unordered_set>

#include "check/definitions.h"
#include "expander/resolution.h"

namespace folixa::check {

namespace {

std::uint32_t hash_of(std::string_view text) {
  const std::size_t hash = std::hash<std::string_view>()(text);
  return static_cast<std::uint32_t>(hash ^ (hash >> 32U));
}

// Every string that the strings of `level`, all of one length, leave after deleting one byte
// more, each once.
std::vector<std::string> one_deletion_more(const std::vector<std::string>& level) {
  std::vector<std::string> next;
  for (const std::string& text : level) {
    for (std::size_t at = 0; at < text.size(); ++at) {
      std::string shorter = text;
      shorter.erase(at, 1);
      next.push_back(std::move(shorter));
    }
  }
  // The same string is left by deleting either of two equal bytes: each is kept once.
  std::sort(next.begin(), next.end());
  next.erase(std::unique(next.begin(), next.end()), next.end());
  return next;
}

// Every string that `name` leaves after deleting at most `deletions` of its bytes, itself
// included, each once.
std::vector<std::string> deletions_of(std::string_view name, std::size_t deletions) {
  std::vector<std::string> found{std::string(name)};
  std::vector<std::string> level = found;
  for (std::size_t round = 0; round < deletions && !level.empty(); ++round) {
    level = one_deletion_more(level);
    found.insert(found.end(), level.begin(), level.end());
  }
  return found;
}

}  // namespace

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
  std::optional<std::uint32_t> best;
  std::size_t best_distance = SIZE_MAX;
  // The closest name, the first of equals in the order of preference.
  const auto consider = [&](std::uint32_t candidate) {
    const std::string_view other = names_[candidate];
    const std::size_t limit = std::min(edits_allowed(name.size(), other.size()), best_distance);
    if (std::max(name.size(), other.size()) - std::min(name.size(), other.size()) > limit) return;
    const std::size_t distance = edit_distance(name, other, limit);
    if (distance > limit) return;
    if (distance < best_distance || candidate < *best) {
      best = candidate;
      best_distance = distance;
    }
  };
  for (const std::uint32_t candidate : long_names_) consider(candidate);
  // An indexed name within k edits of `name` shares with it a string that each reaches by at
  // most k deletions. The strings that `name` leaves are looked up by how many bytes they
  // lack, fewest first: once a name as close as that many edits is found, no other can be
  // closer, and every one as close has been met.
  if (name.size() <= kIndexedLength + kMostEdits) {
    std::unordered_set<std::uint32_t> met;
    std::vector<std::string> level{std::string(name)};
    for (std::size_t deleted = 0;; ++deleted) {
      std::vector<std::uint32_t> found;
      for (const std::string& left : level) {
        const Entry key{hash_of(left), 0};
        for (auto at = std::lower_bound(entries_.begin(), entries_.end(), key);
             at != entries_.end() && at->hash == key.hash; ++at) {
          if (met.insert(at->name).second) found.push_back(at->name);
        }
      }
      for (const std::uint32_t candidate : found) consider(candidate);
      if (best_distance <= deleted || deleted == kMostEdits) break;
      level = one_deletion_more(level);
    }
  }
  if (!best) return std::nullopt;
  return names_[*best];
}

NameIndex suggestion_index(const ListaMacros& lista_macros) {
  // Only names that an invocation can reach are worth suggesting.
  std::vector<std::string_view> names;
  std::unordered_set<std::string_view> seen;
  for (const _macro& macro : lista_macros.in_file_order()) {
    if (invocable(macro.nombre) && seen.insert(macro.nombre).second) names.push_back(macro.nombre);
  }
  for (const std::string_view builtin : {kFechaName, kFicheroName}) {
    if (seen.insert(builtin).second) names.push_back(builtin);
  }
  return NameIndex(std::move(names));
}

}  // namespace folixa::check
