#include "expander/resolvers.h"

#include <array>
#include <string>

#include "expander/procesa.h"
#include "textio/messages.h"
#include "textio/text_reader.h"

namespace folixa {

namespace {

constexpr std::array<std::string_view, 12> kMonths = {
    "Enero", "Febrero", "Marzo",      "Abril",   "Mayo",      "Junio",
    "Julio", "Agosto",  "Septiembre", "Octubre", "Noviembre", "Diciembre"};

// Keeps a macro marked as open for exactly the span of its expansion.
class OpenMacro {
 public:
  OpenMacro(Expansion& expansion, std::uint32_t index) : expansion_(expansion), index_(index) {
    expansion_.enter(index_);
  }
  OpenMacro(const OpenMacro&) = delete;
  OpenMacro& operator=(const OpenMacro&) = delete;
  ~OpenMacro() { expansion_.leave(index_); }

 private:
  Expansion& expansion_;
  std::uint32_t index_;
};

}  // namespace

bool expand_user_macros(Expansion& expansion, std::string_view nombre,
                        const ListaParametros* coge_param1) {
  const ListaMacros& lista = expansion.lista_macros;
  std::uint32_t index = lista.first_named(nombre);
  if (index == ListaMacros::kNone) return false;
  // The count is a signed byte, as the declared one is: both keep their low eight bits.
  const auto num_coge_param =
      static_cast<std::int8_t>(coge_param1 == nullptr ? 0 : coge_param1->size());
  for (; index != ListaMacros::kNone; index = lista.next_same_name(index)) {
    const _macro& macro = lista[index];
    if (macro.num_pars != 0 && macro.num_pars != num_coge_param) {
      expansion.consola.write(messages::kWrongParameterCount);
    }
    const OpenMacro open(expansion, index);
    procesa(expansion, macro.contenido, coge_param1);
  }
  return true;
}

bool write_parameter(Expansion& expansion, std::string_view nombre,
                     const ListaParametros* parametros1) {
  // The first three characters are skipped whatever they are.
  constexpr std::size_t kSkipped = 3;
  if (parametros1 == nullptr || nombre.size() <= kSkipped) return false;
  const int num_parametro = decimal_low_byte(nombre.substr(kSkipped));
  if (num_parametro < 1 || static_cast<std::size_t>(num_parametro) > parametros1->size()) {
    return false;
  }
  expansion.destino.write(parametros1->nombre(static_cast<std::size_t>(num_parametro) - 1));
  return true;
}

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

void directive_fichero(Expansion& expansion, const ListaParametros* coge_param1) {
  // "@fichero;" names no file: it is an empty name, which cannot be opened.
  const std::string_view nombre =
      coge_param1 == nullptr ? std::string_view() : coge_param1->nombre(0);
  const std::unique_ptr<ByteSource> auxiliar = expansion.ficheros.open(nombre);
  if (!auxiliar) {
    expansion.consola.write(messages::cannot_open_include(nombre));
    return;
  }
  // A file that opens but cannot be read counts as one that cannot be opened.
  TextReader reader(*auxiliar);
  if (!reader.prime()) {
    expansion.consola.write(messages::cannot_open_include(nombre));
    return;
  }
  for (std::string_view run = reader.read_run(); !run.empty(); run = reader.read_run()) {
    expansion.destino.write(run);
  }
}

}  // namespace folixa
