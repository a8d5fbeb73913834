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
  if (via == ListaMacros::kNone) {
    arrival = {true, at, via, 1, at, index};
  } else {
    const Arrival& from = arrivals_[via];
    arrival = {true, at, via, from.levels + 1, from.outermost_at, from.outermost};
  }
  return true;
}

std::vector<Note> Trail::notes(Place at, std::uint32_t expanded, std::uint32_t via) const {
  const std::uint32_t levels = via == ListaMacros::kNone ? 1 : arrivals_[via].levels + 1;
  std::vector<Note> notes;
  while (notes.size() < kShownLevels) {
    notes.push_back({at, msg::in_expansion(printable(lista_macros_[expanded].nombre))});
    if (via == ListaMacros::kNone) return notes;
    at = arrivals_[via].at;
    expanded = via;
    via = arrivals_[via].via;
  }
  // The last level shown is the one in the page, where the way begins.
  const Arrival& first = arrivals_[expanded];
  const Place outermost_at = via == ListaMacros::kNone ? at : first.outermost_at;
  const std::uint32_t outermost = via == ListaMacros::kNone ? expanded : first.outermost;
  notes.push_back({outermost_at, msg::in_expansion(printable(lista_macros_[outermost].nombre)) +
                                     " " + msg::levels_left_out(levels - kShownLevels - 1)});
  return notes;
}

}  // namespace folixa::check
