// Every text the program prints, in one place. The console speaks Spanish in the DOS code
// page 437: a is 0xA0, o is 0xA2 and u is 0xA3 when they carry an acute accent.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace folixa::messages {

inline constexpr std::string_view kBanner = "\nFolixa (Html Dovive)\n";
inline constexpr std::string_view kMissingArguments =
    "Faltan par\xA0"
    "metros:\n";
// How folixa-deps names its rule's stream in "Problemas escribiendo".
inline constexpr std::string_view kStandardOutput = "(salida est\xA0ndar)";
inline constexpr std::string_view kUsage = "   folixa [origen] [macros] [destino]";
inline constexpr std::string_view kMacroFileProblem = "Problemas con el fichero de macros.\n";
inline constexpr std::string_view kNotAMacroFile =
    "No es un fichero de macros v\xA0"
    "lido.\n";
inline constexpr std::string_view kNoMemory = "No hay memoria!\n";
inline constexpr std::string_view kMalformedInvocation =
    "El fichero origen es err\xA2"
    "neo.";
inline constexpr std::string_view kWrongParameterCount =
    "N\xA3"
    "mero de par\xA0"
    "metros incorrecto\n";

inline std::string parameter_count(std::string_view name, int count) {
  return std::string("N\xA3") + "m. params. de " + std::string(name) + " es " +
         std::to_string(count) + "\n";
}
inline std::string body_too_large(std::string_view name) {
  return "El contenido de la macro " + std::string(name) + " es demasiado grande";
}
inline std::string cannot_open_source(std::string_view path) {
  return "Problemas abriendo: " + std::string(path) + "\n";
}
inline std::string cannot_create(std::string_view path) {
  return "Problemas creando: " + std::string(path) + "\n";
}
inline std::string cannot_write(std::string_view path) {
  return "Problemas escribiendo: " + std::string(path) + "\n";
}
inline std::string source_size(std::int64_t on_disk, std::int64_t delivered) {
  return "Bytes: " + std::to_string(on_disk) + " Realmente: " + std::to_string(delivered) + "\n";
}
inline std::string cannot_open_include(std::string_view name) {
  return "Problemas abriendo " + std::string(name) + "\n";
}
inline std::string endless_recursion(std::string_view name, std::string_view chain) {
  return "Recursi\xA2n infinita en la macro " + std::string(name) + " (" + std::string(chain) +
         ")\n";
}
// folixa-deps: a file name that no make rule can spell.
inline std::string make_cannot_hold(std::string_view name) {
  return "make no admite el nombre: " + std::string(name) + "\n";
}
inline std::string nesting_too_deep(std::string_view name) {
  return "Demasiadas macros anidadas en " + std::string(name) + "\n";
}
// The value of SOURCE_DATE_EPOCH is no count of seconds that a date can be made of.
inline std::string invalid_source_date_epoch(std::string_view value) {
  return "SOURCE_DATE_EPOCH no es v\xA0"
         "lida: " +
         std::string(value) + "\n";
}

}  // namespace folixa::messages
