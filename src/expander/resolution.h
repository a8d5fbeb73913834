// What a name means, and the rules an invocation is carried out by: the one home of each, for
// the expansion and for every front end that tells what an invocation will do.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "expander/parameters.h"
#include "macros/macro.h"

namespace folixa {

// The names with a meaning of their own when no macro bears them.
inline constexpr std::string_view kFechaName = "fecha";
inline constexpr std::string_view kFicheroName = "fichero";
// A name holding this is a parameter reference, when nothing else resolves it.
inline constexpr std::string_view kReferenceMark = "par";
// A reference's number is read from the character after this many, whatever they are.
inline constexpr std::size_t kReferenceSkipped = 3;

// The chain, in order: user macros of the name, "fecha", "fichero", a parameter reference
// (a name containing "par"), and the echo of what is left. Only whether a reference finds
// its value depends on the invocation being expanded; everything else follows from the name.
struct Resolution {
  enum class Kind : std::uint8_t {
    kMacros,             // every macro of the name, from first_macro on
    kFecha,              // the date
    kFichero,            // the file named by the first value
    kReference,          // value num_parametro of the invocation being expanded, if it has one
    kReferenceBelowOne,  // a reference whose number is below 1: no list has that value
    kEcho,               // nothing resolves the name: "@", the name and ";" are written
  };
  Kind kind = Kind::kEcho;
  std::int8_t num_parametro = 0;                   // kReference, kReferenceBelowOne
  std::uint32_t first_macro = ListaMacros::kNone;  // kMacros: the first of that name
  const MacroHead* head = nullptr;                 // kMacros: the slot that name was found in
};

// What `nombre` means when no macro bears it: a directive, a reference or the echo.
Resolution classify_builtin(std::string_view nombre);

// What `nombre`, whose hash is `hash`, means with the macros of `lista_macros`.
inline Resolution classify(const ListaMacros& lista_macros, std::string_view nombre,
                           std::uint64_t hash) {
  if (const MacroHead* head = lista_macros.find(nombre, hash); head != nullptr) {
    return {Resolution::Kind::kMacros, 0, head->first(), head};
  }
  return classify_builtin(nombre);
}
inline Resolution classify(const ListaMacros& lista_macros, std::string_view nombre) {
  return classify(lista_macros, nombre, lista_macros.hash(nombre));
}

// Whether a name so resolved is one that a macro or a directive bears: an invocation of it
// does something of its own, whatever the invocation being expanded.
inline bool names_macro_or_directive(Resolution::Kind kind) {
  return kind == Resolution::Kind::kMacros || kind == Resolution::Kind::kFecha ||
         kind == Resolution::Kind::kFichero;
}

// Whether a reference resolves nothing whatever the invocation: it is always echoed.
inline bool always_echoed(Resolution::Kind kind) {
  return kind == Resolution::Kind::kEcho || kind == Resolution::Kind::kReferenceBelowOne;
}

// The parameter a reference named `nombre` asks for: a decimal number read from its fourth
// character on, kept as a signed byte (0 when there is nothing to read).
std::int8_t reference_number(std::string_view nombre);

// The value (from 0) that reference `num_parametro` writes from `valores`, the values of the
// invocation whose body is being expanded (null for a page); kNoValue when it has none.
inline constexpr std::size_t kNoValue = SIZE_MAX;
// The same for an invocation known only by how many values it has.
inline std::size_t referenced_value(std::size_t values, int num_parametro) {
  if (num_parametro < 1 || static_cast<std::size_t>(num_parametro) > values) return kNoValue;
  return static_cast<std::size_t>(num_parametro) - 1;
}
inline std::size_t referenced_value(const ListaParametros* valores, int num_parametro) {
  return valores == nullptr ? kNoValue : referenced_value(valores->size(), num_parametro);
}

// Whether a macro that declares `num_pars` reports "Número de parámetros incorrecto" for an
// invocation with `values` values. 0 declares any count; otherwise both counts are signed
// bytes, as the declared one is, and only their low eight bits are compared.
inline bool wrong_count(std::int8_t num_pars, std::size_t values) {
  return num_pars != 0 && num_pars != static_cast<std::int8_t>(values);
}

// What a name that resolves to nothing writes: "@", the name and ";", in three parts handed
// to `write` (a name never holds a newline).
inline constexpr std::string_view kEchoOpen = "@";
inline constexpr std::string_view kEchoClose = ";";
template <typename Write>
void echo(std::string_view nombre, Write&& write) {
  write(kEchoOpen);
  write(nombre);
  write(kEchoClose);
}
inline std::size_t echo_size(std::string_view nombre) {
  return kEchoOpen.size() + nombre.size() + kEchoClose.size();
}

}  // namespace folixa
