// How an invocation is resolved: decided once from its name, carried out every time.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "expander/parameters.h"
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

// A macro body prepared once: its scan, with every invocation already classified, so each
// expansion only walks the steps.
struct CompiledBody {
  struct Step {
    enum class Kind : std::uint8_t { kText, kMalformed, kInvocation };
    Kind kind = Kind::kText;
    bool newline = false;   // kText: the bytes hold a newline, to be converted
    std::string_view text;  // kText: bytes to write; kInvocation: the name
    Resolution resolution;
    const ListaParametros* coge_param1 = nullptr;  // the invocation's list, or null after ";"
  };
  std::vector<Step> steps;
  std::vector<std::unique_ptr<ListaParametros>> lists;  // owned here, pointed to by steps
};

// `contenido` must outlive the result: its steps view it.
CompiledBody compile_body(const ListaMacros& lista_macros, std::string_view contenido);

}  // namespace folixa
