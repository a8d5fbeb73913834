#include "expander/procesa.h"

#include "expander/directives.h"
#include "expander/resolution.h"
#include "textio/messages.h"

namespace folixa {

namespace {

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

void expand_macros(Expansion& expansion, std::uint32_t index, const ListaParametros* valores);

// Carries out an invocation named `nombre` with the values `valores` (null after ";"), in a
// text whose own values are `parametros1`: what every invocation comes to, whether it is met
// by the scan or by a prepared body. Kept inline where it is called: a dense document carries
// out an invocation every few bytes.
[[gnu::always_inline]] inline void carry_out(Expansion& expansion, const Resolution& resolution,
                                             std::string_view nombre,
                                             const ListaParametros* valores,
                                             const ListaParametros* parametros1) {
  switch (resolution.kind) {
    case Resolution::Kind::kMacros:
      expand_macros(expansion, resolution.first_macro, valores);
      return;
    case Resolution::Kind::kFecha:
      directive_fecha(expansion);
      return;
    case Resolution::Kind::kFichero:
      directive_fichero(expansion, valores);
      return;
    case Resolution::Kind::kReference:
      if (write_parameter(expansion, resolution.num_parametro, parametros1)) return;
      break;
    case Resolution::Kind::kReferenceBelowOne:
    case Resolution::Kind::kEcho:
      break;
  }
  echo(nombre, [&expansion](std::string_view part) { expansion.destino.write_unconverted(part); });
}

void run_body(Expansion& expansion, const CompiledBody& body, const ListaParametros* parametros1) {
  for (const CompiledBody::Step& step : body.steps) {
    // Text is most of what a body does: it is told apart first, without a jump.
    if (step.kind == CompiledBody::Step::Kind::kText) {
      if (step.newline) {
        expansion.destino.write(step.text);
      } else {
        expansion.destino.write_unconverted(step.text);
      }
    } else if (step.kind == CompiledBody::Step::Kind::kInvocation) {
      carry_out(expansion, step.resolution, step.text, step.valores, parametros1);
    } else {
      expansion.consola.write(step.text);
    }
  }
}

// Every macro of the name, in file order, each with the invocation's values.
void expand_macros(Expansion& expansion, std::uint32_t index, const ListaParametros* valores) {
  const ListaMacros& lista = expansion.lista_macros;
  const std::size_t values = valores == nullptr ? 0 : valores->size();
  for (; index != ListaMacros::kNone; index = lista.next_same_name(index)) {
    if (wrong_count(lista.num_pars(index), values)) {
      expansion.consola.write(messages::kWrongParameterCount);
    }
    if (lista.plain(index)) {
      // Plain text opens a level but can never be reached again inside itself.
      expansion.check_depth(index);
      expansion.destino.write(lista.body(index));
      continue;
    }
    const CompiledBody* body = expansion.as_written() ? nullptr : &expansion.compiled(index);
    if (body != nullptr && expansion.nesting() + body->depth < kMaxMacroNesting) {
      // Nothing folded into the body can reach the depth limit.
      if (body->leaf) {
        run_body(expansion, *body, valores);
      } else {
        const OpenMacro open(expansion, index);
        run_body(expansion, *body, valores);
      }
    } else {
      // So near the limit, the body runs as written, so that the run stops exactly where
      // the limit is reached.
      const OpenMacro open(expansion, index);
      procesa(expansion, lista[index].contenido, valores);
    }
  }
}

// Carries out each invocation as the scan meets it.
class DirectExpansion {
 public:
  DirectExpansion(Expansion& expansion, const ListaParametros* parametros1)
      : expansion_(expansion), parametros1_(parametros1) {}
  void text(std::string_view run) { expansion_.destino.write(run); }
  void malformed(const Malformed& /*what*/) {
    expansion_.consola.write(messages::kMalformedInvocation);
  }
  // Only the name and the values matter here: the scan hands them on in registers.
  void invocation(const Invocation& what) { invoke(what.nombre, what.valores); }

 private:
  [[gnu::noinline]] void invoke(std::string_view nombre, const ListaParametros* valores) {
    // Documents invoke the same macro over and over: a name like the last one needs no
    // look-up, since what a name resolves to never changes during a run.
    if (!same_name(nombre, last_name_)) {
      last_name_ = nombre;
      last_resolution_ = classify(expansion_.lista_macros, nombre);
    }
    carry_out(expansion_, last_resolution_, nombre, valores, parametros1_);
  }

  Expansion& expansion_;
  const ListaParametros* parametros1_;
  std::string_view last_name_;  // views the text being scanned, alive for the whole scan
  Resolution last_resolution_ = classify(expansion_.lista_macros, last_name_);
};

}  // namespace

void procesa(Expansion& expansion, std::string_view origen, const ListaParametros* parametros1) {
  DirectExpansion direct(expansion, parametros1);
  ListaParametros coge_param;  // reused by every invocation of this text
  scan(origen, coge_param, direct);
}

}  // namespace folixa
