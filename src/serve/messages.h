// Every text that folixa-serve prints on its console, in one place: Spanish, UTF-8, LF line
// ends, like folixa-check's. The page's overlay carries its own few words in client.js, and
// the pages the server writes itself (404, a folder's listing) theirs in own_pages.cpp.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace folixa::serve_messages {

// Holds the console texts as constants and as small functions that build a std::string around the
// caller's values. Nothing here prints or checks anything: the caller decides which text applies
// and writes it. Messages that stand alone end with a line feed, so they can be written as they
// are. The short texts for a command's outcome and for the number of findings have none, as they
// are pieces of a longer line; build_line() takes such a status and completes the line.
inline constexpr std::string_view kUsage =
    "uso: folixa-serve [--port N] [--bind DIRECCIÓN] [--editor URL] SALIDA [-- ORDEN "
    "[ARGUMENTO...]]\n";
inline constexpr std::string_view kHelp =
    "uso: folixa-serve [--port N] [--bind DIRECCIÓN] [--editor URL] SALIDA [-- ORDEN "
    "[ARGUMENTO...]]\n"
    "\n"
    "Ejecuta ORDEN (make si no se da) en la carpeta actual al empezar y tras cada cambio de\n"
    "un fichero bajo ella, fuera de SALIDA; sirve SALIDA por HTTP, recarga las páginas\n"
    "abiertas cuando cambian y muestra sobre ellas los hallazgos de la construcción.\n"
    "\n"
    "  --port N          puerto (8000 si no se da; si está ocupado, el siguiente libre de\n"
    "                    los diez que le siguen; 0, uno libre cualquiera)\n"
    "  --bind DIRECCIÓN  dirección en la que escuchar (127.0.0.1 si no se da)\n"
    "  --editor URL      enlaza cada hallazgo con el editor: un patrón con {file}, {line}\n"
    "                    y {col}, como vscode://file/{file}:{line}:{col}\n"
    "  --help            muestra esta ayuda\n"
    "  --version         muestra la versión\n"
    "\n"
    "Estado de salida: 0 al terminar con Ctrl-C, SIGTERM o SIGHUP, 1 si no puede servir, 2 si\n"
    "la orden está mal escrita.\n";
inline std::string version(std::string_view number) {
  return "folixa-serve " + std::string(number) + "\n";
}

// The command line.
inline std::string unknown_option(std::string_view option) {
  return "folixa-serve: opción desconocida: " + std::string(option) + "\n";
}
inline std::string missing_value(std::string_view option) {
  return "folixa-serve: falta el valor de " + std::string(option) + "\n";
}
inline std::string bad_port(std::string_view value) {
  return "folixa-serve: el puerto debe ser un número de 0 a 65535: " + std::string(value) + "\n";
}
inline std::string bad_address(std::string_view value) {
  return "folixa-serve: no es una dirección IP: " + std::string(value) + "\n";
}
inline std::string bad_editor(std::string_view value) {
  return "folixa-serve: el patrón del editor no lleva {file}: " + std::string(value) + "\n";
}
inline constexpr std::string_view kMissingOutput = "folixa-serve: falta la carpeta SALIDA\n";
inline constexpr std::string_view kMissingCommand = "folixa-serve: falta la orden tras --\n";
inline std::string extra_argument(std::string_view argument) {
  return "folixa-serve: sobra el argumento " + std::string(argument) + " (la orden va tras --)\n";
}

// Starting and stopping.
inline std::string cannot_start(std::string_view command, std::string_view reason) {
  return "folixa-serve: no se puede ejecutar " + std::string(command) + ": " + std::string(reason) +
         "\n";
}
inline std::string not_a_folder(std::string_view folder) {
  return "folixa-serve: " + std::string(folder) + " no es una carpeta después de la construcción\n";
}
// With a single port tried, a range would read oddly and the cause need not be a taken port, so
// the text only says that listening failed. With 8000 and 8010 it ends "del 8000 al 8010".
inline std::string no_free_port(std::string_view address, int first, int last) {
  if (first == last) {
    return "folixa-serve: no se puede escuchar en " + std::string(address) + " puerto " +
           std::to_string(first) + "\n";
  }
  return "folixa-serve: no hay ningún puerto libre en " + std::string(address) + " del " +
         std::to_string(first) + " al " + std::to_string(last) + "\n";
}
inline std::string outdir_is_here(std::string_view folder) {
  return "folixa-serve: " + std::string(folder) +
         " es la carpeta de trabajo: la salida debe ir en otra, dentro o fuera de ella\n";
}
inline std::string cannot_watch(std::string_view reason) {
  return "folixa-serve: no se pueden vigilar los cambios: " + std::string(reason) + "\n";
}
inline std::string serving(std::string_view folder, std::string_view url) {
  return "folixa-serve: sirviendo " + std::string(folder) + " en " + std::string(url) + "\n";
}
inline constexpr std::string_view kStopping = "folixa-serve: terminado\n";

// One line per build: the time, the command's status, its duration, the served files that
// changed.
inline std::string build_line(std::string_view clock, std::string_view status,
                              std::string_view seconds, std::size_t changed) {
  // Only 1 takes the singular; 0 reads "0 ficheros servidos cambiados". Clock and seconds arrive
  // already formatted: "12:00:00", exit_status(0), "1.2" and 1 give "12:00:00 correcto (estado 0)
  // en 1.2 s, 1 fichero servido cambiado".
  const std::string files = changed == 1 ? "1 fichero servido cambiado"
                                         : std::to_string(changed) + " ficheros servidos cambiados";
  return std::string(clock) + " " + std::string(status) + " en " + std::string(seconds) + " s, " +
         files + "\n";
}
// Any code but 0 counts as a failure: 2 gives "falló (estado 2)". No line feed, as the text goes
// inside a line.
inline std::string exit_status(int code) {
  return code == 0 ? "correcto (estado 0)" : "falló (estado " + std::to_string(code) + ")";
}
// Separate from exit_status() because a command ended by a signal has no exit code of its own: 9
// gives "falló (señal 9)".
inline std::string killed_by(int signal_number) {
  return "falló (señal " + std::to_string(signal_number) + ")";
}
// Zero takes the plural, "0 hallazgos", as in build_line().
inline std::string findings_count(std::size_t count) {
  return count == 1 ? "1 hallazgo" : std::to_string(count) + " hallazgos";
}
inline std::string build_stopped() {
  return "construcción detenida";
}

}  // namespace folixa::serve_messages
