#include "expander/procesa.h"

#include "expander/directives.h"
#include "expander/resolution.h"
#include "textio/messages.h"

namespace folixa {

namespace {

void resolve(Expansion& expansion, const Resolution& resolution, std::string_view nombre,
             const ListaParametros* coge_param1, const ListaParametros* parametros1);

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

void echo(Expansion& expansion, std::string_view nombre) {
  // A name never holds a newline.
  expansion.destino.write_unconverted("@");
  expansion.destino.write_unconverted(nombre);
  expansion.destino.write_unconverted(";");
}

void expand_macros(Expansion& expansion, std::uint32_t index, const ListaParametros* coge_param1);

void run_body(Expansion& expansion, const CompiledBody& body, const ListaParametros* parametros1) {
  for (const CompiledBody::Step& step : body.steps) {
    switch (step.kind) {
      case CompiledBody::Step::Kind::kText:
        if (step.newline) {
          expansion.destino.write(step.text);
        } else {
          expansion.destino.write_unconverted(step.text);
        }
        break;
      case CompiledBody::Step::Kind::kMessage:
        expansion.consola.write(step.text);
        break;
      case CompiledBody::Step::Kind::kReference:
        if (!write_parameter(expansion, step.num_parametro, parametros1))
          echo(expansion, step.text);
        break;
      case CompiledBody::Step::Kind::kFecha:
        directive_fecha(expansion);
        break;
      case CompiledBody::Step::Kind::kFichero:
        directive_fichero(expansion, step.coge_param1);
        break;
      case CompiledBody::Step::Kind::kInvocation:
        expand_macros(expansion, step.first_macro, step.coge_param1);
        break;
    }
  }
}

// Every macro of the name, in file order, each with the invocation's list.
void expand_macros(Expansion& expansion, std::uint32_t index, const ListaParametros* coge_param1) {
  const ListaMacros& lista = expansion.lista_macros;
  // The count is a signed byte, as the declared one is: both keep their low eight bits.
  const auto num_coge_param =
      static_cast<std::int8_t>(coge_param1 == nullptr ? 0 : coge_param1->size());
  for (; index != ListaMacros::kNone; index = lista.next_same_name(index)) {
    const std::int8_t num_pars = lista.num_pars(index);
    if (num_pars != 0 && num_pars != num_coge_param) {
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
        run_body(expansion, *body, coge_param1);
      } else {
        const OpenMacro open(expansion, index);
        run_body(expansion, *body, coge_param1);
      }
    } else {
      // So near the limit, the body runs as written, so that the run stops exactly where
      // the limit is reached.
      const OpenMacro open(expansion, index);
      procesa(expansion, lista[index].contenido, coge_param1);
    }
  }
}

void resolve(Expansion& expansion, const Resolution& resolution, std::string_view nombre,
             const ListaParametros* coge_param1, const ListaParametros* parametros1) {
  switch (resolution.kind) {
    case Resolution::Kind::kMacros:
      expand_macros(expansion, resolution.first_macro, coge_param1);
      return;
    case Resolution::Kind::kFecha:
      directive_fecha(expansion);
      return;
    case Resolution::Kind::kFichero:
      directive_fichero(expansion, coge_param1);
      return;
    case Resolution::Kind::kReference:
      if (write_parameter(expansion, resolution.num_parametro, parametros1)) return;
      break;
    case Resolution::Kind::kEcho:
      break;
  }
  echo(expansion, nombre);
}

// Resolves each invocation as the scan meets it.
class DirectExpansion {
 public:
  DirectExpansion(Expansion& expansion, const ListaParametros* parametros1)
      : expansion_(expansion), parametros1_(parametros1) {}
  void text(std::string_view run) { expansion_.destino.write(run); }
  void malformed(const Malformed& /*what*/) {
    expansion_.consola.write(messages::kMalformedInvocation);
  }
  void invocation(std::string_view nombre, const ListaParametros* coge_param1,
                  const char* /*end*/) {
    // Documents invoke the same macro over and over: a name like the last one needs no
    // look-up, since what a name resolves to never changes during a run.
    if (!same_name(nombre, last_name_)) {
      last_name_ = nombre;
      last_resolution_ = classify(expansion_.lista_macros, nombre);
    }
    resolve(expansion_, last_resolution_, nombre, coge_param1, parametros1_);
  }

 private:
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
