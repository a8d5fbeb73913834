/*
 * Judges an entry by its name alone, without looking at the disk; an empty name counts as ignored.
 */
#include "serve/watcher.h"

#include <algorithm>
#include <array>

namespace folixa::serve {

bool is_ignored_name(std::string_view name) {
  if (name.empty() || name.starts_with('.')) return true;
  if (name.ends_with('~') || name == "4913") return true;
  // A lone "#" passes both tests, so it is ignored as well.
  if (name.starts_with('#') && name.ends_with('#')) return true;
  constexpr std::array<std::string_view, 7> kSuffixes{
      ".swp", ".swo", ".swx", ".bak", ".kate-swp", "___jb_tmp___", "___jb_old___"};
  return std::any_of(kSuffixes.begin(), kSuffixes.end(),
                     [name](std::string_view suffix) { return name.ends_with(suffix); });
}

}  // namespace folixa::serve
