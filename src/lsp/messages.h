// Every text that folixa-lsp writes: on standard error for the editor's log, and in the
// error responses that the editor shows. Spanish, in UTF-8, as folixa-check's.
#pragma once

#include <string>
#include <string_view>

namespace folixa::lsp::messages {

inline constexpr std::string_view kUsage = "uso: folixa-lsp [--stdio]\n";
inline constexpr std::string_view kHelp =
    "uso: folixa-lsp [--stdio]\n"
    "\n"
    "Servidor de lenguaje (LSP 3.17) de folixa: el editor lo arranca en la carpeta del sitio\n"
    "y le habla por la entrada y la salida estándar. Muestra los hallazgos de folixa-check\n"
    "mientras escribes, la expansión de cada invocación, y completa, navega y renombra.\n"
    "\n"
    "  --stdio    habla por la entrada y la salida estándar (siempre lo hace)\n"
    "  --help     muestra esta ayuda\n"
    "  --version  muestra la versión\n"
    "\n"
    "Estado de salida: 0 si el editor pidió shutdown antes de exit, 1 si no o si la\n"
    "entrada se rompe, 2 si la orden está mal escrita.\n";
inline std::string version(std::string_view number) {
  return "folixa-lsp " + std::string(number) + "\n";
}
inline std::string unknown_option(std::string_view option) {
  return "folixa-lsp: opción desconocida: " + std::string(option) + "\n";
}

// The input broke: a line on standard error, then the server stops with status 1.
inline constexpr std::string_view kNoLength =
    "folixa-lsp: un mensaje llega sin cabecera Content-Length\n";
inline constexpr std::string_view kBadLength =
    "folixa-lsp: la cabecera Content-Length no es un número\n";
inline constexpr std::string_view kTooLong =
    "folixa-lsp: un mensaje anuncia más de 64 MiB; no se lee\n";
inline constexpr std::string_view kBadHeader =
    "folixa-lsp: la cabecera de un mensaje está mal formada\n";
inline constexpr std::string_view kCutShort =
    "folixa-lsp: la entrada termina en medio de un mensaje\n";
inline constexpr std::string_view kReadError = "folixa-lsp: no se puede leer la entrada\n";
inline constexpr std::string_view kEndWithoutExit =
    "folixa-lsp: la entrada termina sin shutdown ni exit\n";
inline constexpr std::string_view kCannotWrite =
    "folixa-lsp: no se puede escribir la salida: el editor se ha ido\n";
inline constexpr std::string_view kNoMemory = "folixa-lsp: no hay memoria\n";
inline std::string ignored_notification(std::string_view method, std::string_view why) {
  return "folixa-lsp: se ignora " + std::string(method) + ": " + std::string(why) + "\n";
}

// Error responses.
inline constexpr std::string_view kParseError = "el mensaje no es JSON válido";
inline constexpr std::string_view kInvalidRequest =
    "el mensaje no es una petición ni una notificación de JSON-RPC 2.0";
inline constexpr std::string_view kNotInitialized = "el servidor aún no ha recibido initialize";
inline constexpr std::string_view kInitializedTwice = "initialize ya se recibió";
inline constexpr std::string_view kShutDown = "el servidor ya ha recibido shutdown";
inline constexpr std::string_view kCancelled = "petición cancelada";
inline constexpr std::string_view kRangeBackwards = "el rango termina antes de empezar";
inline constexpr std::string_view kNotOpen = "el documento no está abierto";
inline std::string method_not_found(std::string_view method) {
  return "método desconocido: " + std::string(method);
}
inline std::string missing_member(std::string_view name) {
  return "falta el campo '" + std::string(name) + "'";
}
inline std::string wrong_member(std::string_view name, std::string_view type) {
  return "el campo '" + std::string(name) + "' debe ser de tipo " + std::string(type);
}
inline std::string internal_error(std::string_view what) {
  return "error interno: " + std::string(what);
}

}  // namespace folixa::lsp::messages
