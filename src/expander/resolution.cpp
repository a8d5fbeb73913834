#include "expander/resolution.h"

#include <string_view>

namespace folixa {

Resolution classify(const ListaMacros& lista_macros, std::string_view nombre) {
  Resolution resolution;
  if (const std::uint32_t first = lista_macros.first_named(nombre); first != ListaMacros::kNone) {
    resolution.kind = Resolution::Kind::kMacros;
    resolution.first_macro = first;
  } else if (nombre == "fecha") {
    resolution.kind = Resolution::Kind::kFecha;
  } else if (nombre == "fichero") {
    resolution.kind = Resolution::Kind::kFichero;
  } else if (nombre.find("par") != std::string_view::npos) {
    // The number is read from the fourth character on, whatever the first three are.
    constexpr std::size_t kSkipped = 3;
    if (nombre.size() > kSkipped)
      resolution.num_parametro = decimal_low_byte(nombre.substr(kSkipped));
    // Below 1 no list has that value: the reference is always echoed.
    if (resolution.num_parametro >= 1) resolution.kind = Resolution::Kind::kReference;
  }
  return resolution;
}

}  // namespace folixa
