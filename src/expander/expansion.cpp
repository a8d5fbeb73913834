#include "expander/expansion.h"

#include <algorithm>
#include <string>

#include "textio/messages.h"

namespace folixa {

void Expansion::enter(std::uint32_t index) {
  const std::string_view nombre = lista_macros[index].nombre;
  if (expanding_[index] != 0) {
    const auto first = std::find(open_macros_.begin(), open_macros_.end(), index);
    std::string chain;
    for (auto open = first; open != open_macros_.end(); ++open) {
      chain += lista_macros[*open].nombre;
      chain += " > ";
    }
    chain += nombre;
    fatal(consola, messages::endless_recursion(nombre, chain));
  }
  check_depth(index);
  open_macros_.push_back(index);
  expanding_[index] = 1;
}

void Expansion::stop_too_deep(std::uint32_t index) {
  fatal(consola, messages::nesting_too_deep(lista_macros[index].nombre));
}

void Expansion::leave(std::uint32_t index) {
  open_macros_.pop_back();
  expanding_[index] = 0;
}

}  // namespace folixa
