// The way from a page to a place in a body: for every macro, where its expansion was first
// reached from, so that a finding in a body can be followed by notes that lead there.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "check/report.h"
#include "macros/macro.h"

namespace folixa::check {

class Trail {
 public:
  explicit Trail(const ListaMacros& lista_macros)
      : lista_macros_(lista_macros), arrivals_(lista_macros.size()) {}

  [[nodiscard]] bool reached(std::uint32_t index) const { return arrivals_[index].reached; }
  // Forgets every arrival: no body has been reached.
  void clear() { std::fill(arrivals_.begin(), arrivals_.end(), Arrival{}); }
  // Says that `index` has been reached, or not, without the way there: for a check that
  // knows what an earlier walk reached (kept_page.h), and asks no notes of it.
  void set_reached(std::uint32_t index, bool reached) { arrivals_[index].reached = reached; }
  // Records that the expansion of `index` was first reached at `at`, in the body of `via`
  // (ListaMacros::kNone: in a page). False when it had been reached already.
  bool arrive(std::uint32_t index, Place at, std::uint32_t via);

  // The notes that lead from the page to the expansion of `expanded`, invoked at `at` in the
  // body of `via`: one a level, innermost first, at most a few, then the page.
  [[nodiscard]] std::vector<Note> notes(Place at, std::uint32_t expanded, std::uint32_t via) const;
  // The same for the place where `index` was first reached.
  [[nodiscard]] std::vector<Note> notes_to(std::uint32_t index) const {
    return notes(arrivals_[index].at, index, arrivals_[index].via);
  }

 private:
  // Each arrival knows how deep it lies and where its way begins, so that notes that show
  // a few levels of a deep way never walk the rest of it.
  struct Arrival {
    bool reached = false;
    Place at;
    std::uint32_t via = ListaMacros::kNone;
    std::uint32_t levels = 0;  // expansions open at once here, itself included
    Place outermost_at;        // the page's invocation where the way begins
    std::uint32_t outermost = ListaMacros::kNone;
  };

  const ListaMacros& lista_macros_;
  std::vector<Arrival> arrivals_;
};

}  // namespace folixa::check
