/*
 * Gives a meaning to a name that no macro bears, trying the exact directive names before the
 * reference mark.
 */
#include "expander/resolution.h"

namespace folixa {

std::int8_t reference_number(std::string_view nombre) {
  return nombre.size() > kReferenceSkipped ? decimal_low_byte(nombre.substr(kReferenceSkipped))
                                           : std::int8_t{0};
}

Resolution classify_builtin(std::string_view nombre) {
  if (nombre == kFechaName) return {Resolution::Kind::kFecha, 0, ListaMacros::kNone};
  if (nombre == kFicheroName) return {Resolution::Kind::kFichero, 0, ListaMacros::kNone};
  if (nombre.find(kReferenceMark) == std::string_view::npos) return {};
  // "par" alone has nothing after the three skipped characters, so its number is 0 and it becomes
  // kReferenceBelowOne.
  const std::int8_t number = reference_number(nombre);
  return {number >= 1 ? Resolution::Kind::kReference : Resolution::Kind::kReferenceBelowOne, number,
          ListaMacros::kNone};
}

}  // namespace folixa
