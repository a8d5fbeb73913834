// The directives and the parameter reference.
#pragma once

#include <string>
#include <string_view>

#include "expander/expansion.h"
#include "expander/parameters.h"
#include "expander/resolution.h"

namespace folixa {

// Writes value `num_parametro` (from 1) of the invocation being expanded, unscanned. False
// when there is no such value. Every reference of a dense document comes here: inline.
[[gnu::always_inline]] inline bool write_parameter(Expansion& expansion, int num_parametro,
                                                   const ListaParametros* parametros1) {
  const std::size_t index = referenced_value(parametros1, num_parametro);
  if (index == kNoValue) return false;
  if (parametros1->has_newline(index)) {
    expansion.destino.write(parametros1->valor(index));
  } else {
    expansion.destino.write_unconverted(parametros1->valor(index));
  }
  return true;
}

// Writes the local date in Spanish.
void directive_fecha(Expansion& expansion);

// Copies the file named by the first value verbatim; reports a file it cannot open or read,
// and stops the run when a read fails once the copy has begun or when the system has no
// descriptor left to open it.
void directive_fichero(Expansion& expansion, const ListaParametros* valores);

// The file that "@fichero" with these values names: the first value, unchanged. "@fichero;"
// names no file: it is an empty name, which cannot be opened.
inline std::string_view included_name(const ListaParametros* valores) {
  return valores == nullptr ? std::string_view() : valores->valor(0);
}

// The Spanish date text, such as "21 de Diciembre de 1999".
std::string format_fecha(const Fecha& fecha);

}  // namespace folixa
