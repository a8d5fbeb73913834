// The scanner: copies a text and resolves every invocation in it.
#pragma once

#include <string_view>

#include "expander/expansion.h"
#include "expander/parameters.h"

namespace folixa {

// The longest invocation name is one less than this: a name that reaches it is malformed.
inline constexpr std::size_t kNameLimit = 100;

// Expands `origen` into the run's destination. `parametros1` holds the values of the
// invocation whose body `origen` is, or is null for the source document.
void procesa(Expansion& expansion, std::string_view origen, const ListaParametros* parametros1);

}  // namespace folixa
