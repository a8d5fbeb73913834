#include "check/trail.h"

#include "check/messages.h"
#include "check/printable.h"

namespace folixa::check {

namespace msg = check_messages;

namespace {

// The way from a page to a place deep in a body shows this many levels at most.
constexpr std::size_t kShownLevels = 8;

}  // namespace

bool Trail::arrive(std::uint32_t index, Place at, std::uint32_t via) {
  Arrival& arrival = arrivals_[index];
  if (arrival.reached) return false;
  arrival = {true, at, via};
  return true;
}

std::vector<Note> Trail::notes(Place at, std::uint32_t expanded, std::uint32_t via) const {
  std::vector<Note> notes;
  std::size_t left_out = 0;
  Place outermost = at;
  std::uint32_t outermost_macro = expanded;
  for (;;) {
    if (notes.size() < kShownLevels) {
      notes.push_back({at, msg::in_expansion(printable(lista_macros_[expanded].nombre))});
    } else {
      ++left_out;
    }
    outermost = at;
    outermost_macro = expanded;
    if (via == ListaMacros::kNone) break;
    at = arrivals_[via].at;
    expanded = via;
    via = arrivals_[via].via;
  }
  if (left_out > 0) {
    // The last level shown is the one in the page, where the way begins.
    notes.push_back(
        {outermost, msg::in_expansion(printable(lista_macros_[outermost_macro].nombre)) + " " +
                        msg::levels_left_out(left_out - 1)});
  }
  return notes;
}

}  // namespace folixa::check
