#include "expander/resolution.h"

#include "expander/scanner.h"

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

namespace {

bool has_newline(std::string_view run) {
  return run.find('\n') != std::string_view::npos;
}

class Compiler {
 public:
  Compiler(const ListaMacros& lista_macros, CompiledBody& body)
      : lista_macros_(lista_macros), body_(body) {}

  void text(std::string_view run) {
    auto& steps = body_.steps;
    // Runs that touch in the body (around an "@@") become one.
    if (!steps.empty() && steps.back().kind == CompiledBody::Step::Kind::kText &&
        steps.back().text.data() + steps.back().text.size() == run.data()) {
      steps.back().text = {steps.back().text.data(), steps.back().text.size() + run.size()};
      steps.back().newline = steps.back().newline || has_newline(run);
      return;
    }
    steps.push_back({CompiledBody::Step::Kind::kText, has_newline(run), run, {}, nullptr});
  }
  void malformed(const Malformed& /*what*/) {
    body_.steps.push_back({CompiledBody::Step::Kind::kMalformed, false, {}, {}, nullptr});
  }
  void invocation(std::string_view nombre, const ListaParametros* list, const char* /*end*/) {
    const ListaParametros* kept = nullptr;
    if (list != nullptr) {
      body_.lists.push_back(std::make_unique<ListaParametros>(*list));
      kept = body_.lists.back().get();
    }
    body_.steps.push_back({CompiledBody::Step::Kind::kInvocation, false, nombre,
                           classify(lista_macros_, nombre), kept});
  }

 private:
  const ListaMacros& lista_macros_;
  CompiledBody& body_;
};

}  // namespace

CompiledBody compile_body(const ListaMacros& lista_macros, std::string_view contenido) {
  CompiledBody body;
  Compiler compiler(lista_macros, body);
  ListaParametros list_storage;
  scan(contenido, list_storage, compiler);
  return body;
}

}  // namespace folixa
