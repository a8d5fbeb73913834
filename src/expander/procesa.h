// The expansion of a text: copies it and resolves every invocation in it.
#pragma once

#include <string_view>

#include "expander/expansion.h"
#include "expander/parameters.h"
#include "expander/scanner.h"

namespace folixa {

// Expands `origen` into the run's destination. `parametros1` holds the values of the
// invocation whose body `origen` is, or is null for the source document.
void procesa(Expansion& expansion, std::string_view origen, const ListaParametros* parametros1);

}  // namespace folixa
