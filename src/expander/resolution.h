// How an invocation is resolved: decided once from its name, carried out every time.
#pragma once

#include <cstdint>
#include <string_view>

#include "macros/macro.h"

namespace folixa {

// The chain, in order: user macros of the name, "fecha", "fichero", a parameter reference
// (a name containing "par"), and the echo of what is left. Only whether a reference finds
// its value depends on the invocation being expanded; everything else follows from the name.
struct Resolution {
  enum class Kind : std::uint8_t { kMacros, kFecha, kFichero, kReference, kEcho };
  Kind kind = Kind::kEcho;
  std::uint32_t first_macro = ListaMacros::kNone;  // kMacros: the first of that name
  std::int8_t num_parametro = 0;                   // kReference: counting from 1
};

Resolution classify(const ListaMacros& lista_macros, std::string_view nombre);

}  // namespace folixa
