// The resolution chain's steps, tried in order for every well-formed invocation.
#pragma once

#include <string_view>

#include "expander/expansion.h"
#include "expander/parameters.h"

namespace folixa {

// Expands every macro named `nombre`, in file order, with the invocation's list (null when
// it was closed by ";"). False when no macro bears the name.
bool expand_user_macros(Expansion& expansion, std::string_view nombre,
                        const ListaParametros* coge_param1);

// A name containing "par" refers to a value of the enclosing invocation: the number is read
// from the name's fourth character on. False when there is no such value.
bool write_parameter(Expansion& expansion, std::string_view nombre,
                     const ListaParametros* parametros1);

// Writes the local date in Spanish.
void directive_fecha(Expansion& expansion);

// Copies the file named by the first value verbatim; reports a file it cannot open.
void directive_fichero(Expansion& expansion, const ListaParametros* coge_param1);

// The Spanish date text, such as "21 de Diciembre de 1999".
std::string format_fecha(const Fecha& fecha);

}  // namespace folixa
