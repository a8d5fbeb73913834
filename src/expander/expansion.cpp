/*
 * Keeps the open macros twice, as a stack giving order and depth and as a flag per macro, so
 * enter() detects recursion without a search.
 */
#include "expander/expansion.h"

#include <algorithm>
#include <string>

#include "textio/messages.h"

namespace folixa {

std::string recursion_chain(const std::vector<std::string_view>& open, std::string_view again) {
  constexpr std::string_view kStep = " > ";
  std::string chain;
  for (const std::string_view nombre : open) {
    chain += nombre;
    chain += kStep;
  }
  chain += again;
  return chain;
}

void Expansion::enter(std::uint32_t index) {
  const std::string_view nombre = lista_macros[index].nombre;
  if (expanding_.empty()) expanding_.resize(lista_macros.size(), 0);
  if (expanding_[index] != 0) {
    std::vector<std::string_view> open;
    // Macros opened earlier are outside the cycle: with x, a, b open, reaching a again reports "a
    // > b > a".
    for (auto macro = std::find(open_macros_.begin(), open_macros_.end(), index);
         macro != open_macros_.end(); ++macro) {
      open.push_back(lista_macros[*macro].nombre);
    }
    fatal(consola, messages::endless_recursion(nombre, recursion_chain(open, nombre)));
  }
  // Checked before the push, so the 1000th nested macro still enters and the 1001st stops the run.
  check_depth(index);
  open_macros_.push_back(index);
  expanding_[index] = 1;
}

void Expansion::stop_too_deep(std::uint32_t index) {
  fatal(consola, messages::nesting_too_deep(lista_macros[index].nombre));
}

// Pops the last macro without comparing it to `index`, so calls must mirror enter() in reverse
// order.
void Expansion::leave(std::uint32_t index) {
  open_macros_.pop_back();
  expanding_[index] = 0;
}

}  // namespace folixa
