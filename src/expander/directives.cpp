#include "expander/directives.h"

#include <array>
#include <string>

#include "textio/messages.h"
#include "textio/text_reader.h"

namespace folixa {

namespace {

constexpr std::array<std::string_view, 12> kMonths = {
    "Enero", "Febrero", "Marzo",      "Abril",   "Mayo",      "Junio",
    "Julio", "Agosto",  "Septiembre", "Octubre", "Noviembre", "Diciembre"};

}  // namespace

std::string format_fecha(const Fecha& fecha) {
  const bool known_month = fecha.mes >= 1 && fecha.mes <= 12;
  const std::string_view mes =
      known_month ? kMonths[static_cast<std::size_t>(fecha.mes - 1)] : std::string_view("?");
  return std::to_string(fecha.dia) + " de " + std::string(mes) + " de " +
         std::to_string(fecha.anio);
}

void directive_fecha(Expansion& expansion) {
  expansion.destino.write(format_fecha(expansion.reloj.hoy()));
}

void directive_fichero(Expansion& expansion, const ListaParametros* valores) {
  const std::string_view nombre = included_name(valores);
  // A fragment included over and over is read once a run, and written as it was then.
  if (const std::string* written = expansion.ficheros.kept(nombre)) {
    expansion.destino.write_unconverted(*written);
    expansion.ficheros.copied(nombre);
    return;
  }
  const std::unique_ptr<ByteSource> auxiliar = expansion.ficheros.open(nombre);
  if (!auxiliar) {
    // Out of descriptors, the page would silently lack a fragment that exists.
    if (expansion.ficheros.exhausted()) {
      fatal(expansion.consola, messages::cannot_open_include(nombre));
    }
    expansion.consola.write(messages::cannot_open_include(nombre));
    return;
  }
  // A file that opens but cannot be read counts as one that cannot be opened.
  TextReader reader(*auxiliar);
  if (!reader.prime()) {
    expansion.ficheros.unreadable(nombre);
    expansion.consola.write(messages::cannot_open_include(nombre));
    return;
  }
  for (std::string_view run = reader.read_run(); !run.empty(); run = reader.read_run()) {
    expansion.destino.write(run);
  }
  // Part of the file is in the page already: a read error now would leave it cut short.
  if (reader.failed()) fatal(expansion.consola, messages::cannot_open_include(nombre));
  expansion.ficheros.copied(nombre);
}

}  // namespace folixa
