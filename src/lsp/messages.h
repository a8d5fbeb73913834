// Every text that folixa-lsp writes: on standard error for the editor's log, and in the
// error responses that the editor shows. Spanish, in UTF-8, as folixa-check's.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace folixa::lsp::messages {

inline constexpr std::string_view kUsage = "uso: folixa-lsp [--stdio]\n";
// The first line repeats kUsage, so a change to the options has to be made in both.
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
// The views in these builders are copied into a std::string because operator+ does not join a
// std::string and a string_view.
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
// The shift divides by 1,048,576 and drops the remainder: a limit of 67,108,864 bytes shows as 64
// MiB, and one under a MiB would show as 0.
inline std::string too_long(std::size_t limit) {
  return "folixa-lsp: un mensaje anuncia más de " + std::to_string(limit >> 20) +
         " MiB; no se lee\n";
}
inline constexpr std::string_view kBadHeader =
    "folixa-lsp: la cabecera de un mensaje está mal formada\n";
// For input that stops inside a message; kEndWithoutExit is for input that stops without the
// closing exchange.
inline constexpr std::string_view kCutShort =
    "folixa-lsp: la entrada termina en medio de un mensaje\n";
inline constexpr std::string_view kReadError = "folixa-lsp: no se puede leer la entrada\n";
inline constexpr std::string_view kEndWithoutExit =
    "folixa-lsp: la entrada termina sin shutdown ni exit\n";
inline constexpr std::string_view kCannotWrite =
    "folixa-lsp: no se puede escribir la salida: el editor se ha ido\n";
inline constexpr std::string_view kNoMemory = "folixa-lsp: no hay memoria\n";
// JSON-RPC gives a notification no response, so the reason it was dropped can only go to the log.
// `why` is a clause without a newline, since the newline is added here.
inline std::string ignored_notification(std::string_view method, std::string_view why) {
  return "folixa-lsp: se ignora " + std::string(method) + ": " + std::string(why) + "\n";
}
inline std::string not_read(std::string_view path, std::string_view why) {
  return "folixa-lsp: no se lee " + std::string(path) + ": " + std::string(why) + "\n";
}
// A bare clause with no program prefix and no newline, unlike the log lines above, so that it can
// be placed after a colon, as not_read does with its `why`.
inline constexpr std::string_view kNotRegular =
    "no es un fichero normal (es una FIFO, un dispositivo o un socket), y el servidor solo "
    "lee ficheros normales";
// Also a bare clause. The limit is shown in whole MiB, rounded down.
inline std::string larger_than(std::size_t limit) {
  return "tiene más de " + std::to_string(limit >> 20) + " MiB";
}

// Error responses.
inline constexpr std::string_view kParseError = "el mensaje no es JSON válido";
// From here on the texts carry neither the program's name nor a newline: they are the message of a
// response, not lines of a log.
inline std::string too_deep(std::size_t levels) {
  return "el mensaje anida más de " + std::to_string(levels) + " niveles de JSON";
}
inline constexpr std::string_view kInvalidRequest =
    "el mensaje no es una petición ni una notificación de JSON-RPC 2.0";
inline constexpr std::string_view kNotInitialized = "el servidor aún no ha recibido initialize";
inline constexpr std::string_view kInitializedTwice = "initialize ya se recibió";
inline constexpr std::string_view kShutDown = "el servidor ya ha recibido shutdown";
inline constexpr std::string_view kCancelled = "petición cancelada";
inline constexpr std::string_view kRangeBackwards = "el rango termina antes de empezar";
inline constexpr std::string_view kNotOpen = "el documento no está abierto";
// Renaming.
inline constexpr std::string_view kRenameNothing =
    "aquí no hay ninguna macro que renombrar: pon el cursor en el nombre de una invocación o "
    "de una definición";
inline constexpr std::string_view kRenameEmpty = "el nombre nuevo está vacío";
inline constexpr std::string_view kRenameLeadingAt =
    "el nombre nuevo empieza por '@': '@@' escribe una @ literal, y ninguna invocación lo "
    "alcanzaría";
// The limit itself is already too long: with a limit of 100 the longest name accepted has 99
// bytes.
inline std::string rename_too_long(std::size_t limit) {
  return "el nombre nuevo tiene " + std::to_string(limit) +
         " bytes o más: ninguna invocación lo alcanzaría";
}
// Bytes that would be invisible or break the line in the editor's message are named in words;
// another byte is shown between quotes, so '{' gives "'{'".
inline std::string rename_breaking_byte(char byte) {
  std::string shown;
  switch (byte) {
    case ' ':
      shown = "un blanco";
      break;
    case '\n':
      shown = "un salto de línea";
      break;
    case '\r':
      shown = "un retorno de carro";
      break;
    case '\0':
      shown = "un byte NUL";
      break;
    // 0x1A is the byte that Ctrl-Z types. Like the carriage return, it can come from the separate
    // loop in refusal, not only from name_defect.
    case '\x1A':
      shown = "un Ctrl-Z";
      break;
    default:
      shown = std::string("'") + byte + "'";
  }
  return "el nombre nuevo lleva " + shown + ": ninguna invocación lo alcanzaría";
}
inline std::string rename_directive(std::string_view name) {
  return "'" + std::string(name) +
         "' es una directiva de folixa: una macro de ese nombre la "
         "sustituiría en todo el sitio";
}
inline std::string rename_reference(std::string_view name) {
  return "'" + std::string(name) +
         "' es una referencia a un valor: una macro de ese nombre la "
         "sustituiría en todos los cuerpos";
}
// The name goes into a JSON response, so it has to be UTF-8 already: prepare_rename converts it
// before the call.
inline std::string rename_not_a_macro(std::string_view name) {
  return "'" + std::string(name) + "' no es ninguna macro: solo se renombran macros";
}

// Hover, in Markdown.
inline std::string hover_macro(std::string_view name, int declared, std::string_view file,
                               std::size_t line) {
  // A count of 0 means that the macro takes any number of values, not that it takes none. 1 gives
  // "declara 1 valor" and 3 gives "declara 3 valores".
  const std::string count = declared == 0 ? "acepta cualquier número de valores"
                                          : "declara " + std::to_string(declared) +
                                                (declared == 1 ? " valor" : " valores");
  // The blank line at the end closes the Markdown paragraph, so what is appended starts a block of
  // its own.
  return "**" + std::string(name) + "**: macro que " + count + ", definida en " +
         std::string(file) + ":" + std::to_string(line) + "\n\n";
}
inline constexpr std::string_view kHoverBodyCut = "(el cuerpo sigue)\n\n";
// The newline in front separates the sentence from a block before it, and the blank line after the
// colon lets the expansion start its own block.
inline std::string hover_writes(std::size_t bytes) {
  return "\nEsta invocación escribe " + std::to_string(bytes) + " bytes:\n\n";
}
// `bytes` is the size of the whole text, not of the part shown before the ellipsis.
inline std::string hover_cut(std::size_t bytes) {
  return "…\n\n(" + std::to_string(bytes) + " bytes en total)\n";
}
// Used in place of an exact size: `bytes` is shown as a bound in whole MiB, rounded down, so
// 1,048,576 reads "más de 1 MiB".
inline std::string hover_too_large(std::size_t bytes) {
  return "\nEsta invocación escribe más de " + std::to_string(bytes >> 20) + " MiB.\n";
}
inline std::string hover_stopped(std::string_view report) {
  return "\nfolixa se detiene al expandir esta invocación: " + std::string(report) + "\n";
}
inline std::string hover_fecha(std::string_view date) {
  return "**fecha**: escribe la fecha de hoy, *" + std::string(date) +
         "* (con SOURCE_DATE_EPOCH, la de ese instante en UTC)\n";
}
inline constexpr std::string_view kHoverNoFile =
    "**fichero**: sin valores no nombra ningún fichero\n";
// The size is a 64-bit count, whatever the width of size_t, because it is a file's size rather
// than that of a text in memory.
inline std::string hover_includes(std::string_view name, std::uint64_t bytes) {
  return "**fichero**: copia '" + std::string(name) + "' tal cual, " + std::to_string(bytes) +
         " bytes:\n\n";
}
// The same sentence for a file whose size is unknown. It also ends in a colon and a blank line, so
// the same content can follow either.
inline std::string hover_includes_unsized(std::string_view name) {
  return "**fichero**: copia '" + std::string(name) +
         "' tal cual; el sistema no dice su tamaño:\n\n";
}
// A clause without a newline; it fits as the `reason` of hover_cannot_include, which closes the
// line itself.
inline std::string read_failed(std::string_view system_text) {
  return "se abre, pero no se puede leer (" + std::string(system_text) + ")";
}
inline constexpr std::string_view kHoverFileCut = "(el fichero sigue)\n";
inline std::string hover_cannot_include(std::string_view name, std::string_view reason) {
  return "**fichero**: no se puede incluir '" + std::string(name) + "': " + std::string(reason) +
         "\n";
}
// `declared` carries three cases: negative when the reference stands outside a body, 0 when the
// macro takes any number of values, and positive for a fixed count.
inline std::string hover_reference(int number, int declared) {
  // Tested before the number, because outside a body the reference is written as it stands
  // whatever its number is.
  if (declared < 0) {
    return "**par" + std::to_string(number) +
           "**: fuera de un cuerpo no nombra ningún valor: folixa la escribe tal cual\n";
  }
  // Values are numbered from 1, so 0 or less names none.
  if (number < 1) return "**referencia**: no nombra ningún valor (su número es menor que 1)\n";
  std::string text = "**referencia**: escribe el valor " + std::to_string(number) +
                     " de la invocación que expande este cuerpo";
  // Only a fixed count can be exceeded: number 3 with 2 declared adds the note, while 3 with 0
  // declared does not.
  if (declared > 0 && number > declared) {
    text += "; la macro solo declara " + std::to_string(declared);
  }
  return text + "\n";
}
inline constexpr std::string_view kHoverNoMacroFile =
    "esta página no tiene fichero de macros: ni folixa.macroFile ni un macros.txt en su "
    "carpeta o encima\n";

// Completion.
inline std::string completion_count(int declared) {
  // The same convention as hover_macro: 0 stands for any number. The outline shows this text
  // beside each definition too.
  if (declared == 0) return "macro: cualquier número de valores";
  return "macro: " + std::to_string(declared) + (declared == 1 ? " valor" : " valores");
}
inline constexpr std::string_view kCompletionFecha = "directiva: la fecha de hoy";
inline constexpr std::string_view kCompletionFichero = "directiva: copia un fichero tal cual";
inline std::string completion_reference(int number) {
  return "referencia: el valor " + std::to_string(number) + " de la invocación";
}

// Signature help and the hints of a list's values, in Markdown.
inline constexpr std::string_view kSignatureAnyValues = "…";
inline std::string signature_value_unused(int number) {
  return "El cuerpo no escribe el valor " + std::to_string(number) + ".\n";
}
// Expects at least one reference, as zero has its own text in signature_value_unused. 1 gives "en
// un sitio:" and 4 gives "en 4 sitios:". The colon and blank line introduce what follows.
inline std::string signature_value_written(int number, std::size_t references) {
  return "El cuerpo escribe el valor " + std::to_string(number) +
         (references == 1 ? " en un sitio:" : " en " + std::to_string(references) + " sitios:") +
         "\n\n";
}
// A reference "par1" becomes the hint "par1:".
inline std::string value_hint(std::string_view reference) {
  return std::string(reference) + ":";
}

// Stands in for an empty macro name in the outline, since LSP does not allow a symbol with an
// empty name.
inline constexpr std::string_view kNoName = "(sin nombre)";

// Findings: a short stable word for each kind, the diagnostic's code (listed in the manual
// page).
inline std::string no_macro_file(std::string_view page) {
  return "folixa: " + std::string(page) +
         " no tiene fichero de macros (ni folixa.macroFile ni un macros.txt en su carpeta o "
         "encima, dentro del espacio de trabajo): no se comprueba";
}
inline std::string in_macro_file(std::string_view text) {
  return "en el fichero de macros: " + std::string(text);
}

inline std::string method_not_found(std::string_view method) {
  return "método desconocido: " + std::string(method);
}
inline std::string missing_member(std::string_view name) {
  return "falta el campo '" + std::string(name) + "'";
}
// `type` is printed as given, so the caller supplies the word the user reads.
inline std::string wrong_member(std::string_view name, std::string_view type) {
  return "el campo '" + std::string(name) + "' debe ser de tipo " + std::string(type);
}
inline std::string internal_error(std::string_view what) {
  return "error interno: " + std::string(what);
}

}  // namespace folixa::lsp::messages
