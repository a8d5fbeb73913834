#include "expander/procesa.h"

#include <algorithm>
#include <array>
#include <cstring>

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

void expand_macros(Expansion& expansion, const Resolution& resolution,
                   const ListaParametros* valores);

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
      expand_macros(expansion, resolution, valores);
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

// Copies `size` bytes to `out` and returns where the copy ends: short runs without a library
// call. An empty run may view no text at all, which memcpy must not be given.
inline char* put(char* out, const char* in, std::size_t size) {
  if (size <= kShortRun) {
    copy_short(out, in, size);
  } else {
    std::memcpy(out, in, size);
  }
  return out + size;
}

// Writes a stencil filled with `valores`, whose list as written takes `list_size` bytes: no
// value is longer than that, so room for the text and that much for each hole is enough, and
// the pieces are copied into it without another look. False, with nothing written, when a
// value holds a newline (which is converted as it is written) or the output cannot hold that
// much at once: the body then runs step by step.
[[gnu::always_inline]] inline bool write_stencil(TextWriter& destino,
                                                 const CompiledBody::Stencil& stencil,
                                                 const ListaParametros* valores,
                                                 std::size_t list_size) {
  if (valores != nullptr && valores->any_newline()) return false;
  char* out = destino.room(stencil.text.size() + stencil.holes.size() * list_size + stencil.echoes);
  if (out == nullptr) return false;
  const std::size_t values = valores == nullptr ? 0 : valores->size();
  const char* const text = stencil.text.data();
  std::size_t from = 0;
  for (const CompiledBody::Stencil::Hole& hole : stencil.holes) {
    out = put(out, text + from, hole.at - from);
    from = hole.at;
    if (hole.value < values) {
      const std::string_view written = valores->valor(hole.value);
      out = put(out, written.data(), written.size());
    } else {
      echo(hole.nombre,
           [&out](std::string_view part) { out = put(out, part.data(), part.size()); });
    }
  }
  out = put(out, text + from, stencil.text.size() - from);
  destino.wrote(out);
  return true;
}

// How long the longest value of `valores` can be: the size of all its values together.
std::size_t list_size(const ListaParametros* valores) {
  std::size_t size = 0;
  for (std::size_t i = 0; valores != nullptr && i < valores->size(); ++i) {
    size += valores->valor(i).size();
  }
  return size;
}

// A leaf body, from its stencil when it has one.
void run_leaf(Expansion& expansion, const CompiledBody& body, const ListaParametros* valores) {
  if (body.stencil &&
      write_stencil(expansion.destino, *body.stencil, valores, list_size(valores))) {
    return;
  }
  run_body(expansion, body, valores);
}

// A body that invokes something, prepared or as written.
void expand_body(Expansion& expansion, std::uint32_t index, const ListaParametros* valores) {
  const CompiledBody* body = expansion.as_written() ? nullptr : &expansion.compiled(index);
  if (body != nullptr && expansion.nesting() + body->depth < kMaxMacroNesting) {
    // Nothing folded into the body can reach the depth limit.
    if (body->leaf) {
      run_leaf(expansion, *body, valores);
    } else {
      const OpenMacro open(expansion, index);
      run_body(expansion, *body, valores);
    }
  } else {
    // So near the limit, the body runs as written, so that the run stops exactly where
    // the limit is reached.
    const OpenMacro open(expansion, index);
    procesa(expansion, expansion.lista_macros[index].contenido, valores);
  }
}

// One macro of the name, with the invocation's values.
[[gnu::always_inline]] inline void expand_macro(Expansion& expansion, const MacroUse& macro,
                                                const ListaParametros* valores) {
  if (wrong_count(macro.num_pars, valores == nullptr ? 0 : valores->size())) {
    expansion.consola.write(messages::kWrongParameterCount);
  }
  if (!macro.plain) {
    expand_body(expansion, macro.index, valores);
    return;
  }
  // Plain text opens a level but can never be reached again inside itself.
  expansion.check_depth(macro.index);
  if (macro.newline) {
    expansion.destino.write(macro.body);
  } else {
    expansion.destino.write_unconverted(macro.body);
  }
}

// Every macro of the name, in file order, each with the invocation's values: the first from
// the slot its name was found in, the others (rare) from the list.
void expand_macros(Expansion& expansion, const Resolution& resolution,
                   const ListaParametros* valores) {
  const ListaMacros& lista = expansion.lista_macros;
  std::uint32_t index = resolution.first_macro;
  if (resolution.head != nullptr) {
    expand_macro(expansion, lista.use(*resolution.head), valores);
    if (!resolution.head->more()) return;
    index = lista.next_same_name(index);
  }
  for (; index != ListaMacros::kNone; index = lista.next_same_name(index)) {
    expand_macro(expansion, lista.use(index), valores);
  }
}

// The names of the invocations that follow, a few of them, each hashed and its slot asked for
// well before the scan reaches it: among many macros, the misses of those look-ups are spent
// while the invocations before them are written. What is found here is a guess of what the
// scan will meet (an "@" inside a list is no invocation): a hash is taken from here only for
// the very bytes that were hashed.
class NamesAhead {
 public:
  NamesAhead(const ListaMacros& lista, std::string_view origen)
      : lista_(lista), cursor_(origen.data()), end_(origen.data() + origen.size()) {}

  // The hash of `nombre`, whose invocation ends at `end`; then the names that follow are
  // looked for.
  std::uint64_t hash(std::string_view nombre, const char* end) {
    while (count_ > 0 && ahead_[first_].name < nombre.data()) drop();
    std::uint64_t hashed = 0;
    if (count_ > 0 && ahead_[first_].name == nombre.data() &&
        ahead_[first_].size == nombre.size()) {
      hashed = ahead_[first_].hash;
      drop();
    } else {
      hashed = lista_.hash(nombre);
    }
    cursor_ = std::max(cursor_, end);
    while (count_ < kNames && cursor_ < end_) {
      const char* const stop = cursor_ + std::min(kReach, static_cast<std::size_t>(end_ - cursor_));
      const char* const at = find_byte(cursor_, stop, '@');
      if (at == stop) {
        cursor_ = stop;
        break;
      }
      if (at + 1 < end_ && at[1] == '@') {
        cursor_ = at + 2;
        continue;
      }
      const char* const name = at + 1;
      const char* const name_stop =
          name + std::min(kNameLimit, static_cast<std::size_t>(end_ - name));
      const char* past = name;
      while (past < name_stop && !ends_name(*past)) ++past;
      Ahead& next = ahead_[(first_ + count_) % kNames];
      next = {name, static_cast<std::size_t>(past - name),
              lista_.hash({name, static_cast<std::size_t>(past - name)})};
      lista_.prefetch(next.hash);
      ++count_;
      cursor_ = past;
    }
    return hashed;
  }

 private:
  // How many names are kept ahead: enough that a miss to memory is over by the time the scan
  // reaches its name, when invocations follow each other closely.
  static constexpr std::size_t kNames = 8;
  // How far one look goes for the next "@": names further apart cost few misses.
  static constexpr std::size_t kReach = 256;

  struct Ahead {
    const char* name;
    std::size_t size;
    std::uint64_t hash;
  };
  void drop() {
    first_ = (first_ + 1) % kNames;
    --count_;
  }

  const ListaMacros& lista_;
  const char* cursor_;  // where the look for the next name goes on
  const char* end_;
  std::array<Ahead, kNames> ahead_{};
  std::size_t first_ = 0;
  std::size_t count_ = 0;
};

// Carries out each invocation as the scan meets it.
class DirectExpansion {
 public:
  DirectExpansion(Expansion& expansion, std::string_view origen, const ListaParametros* parametros1)
      : expansion_(expansion), parametros1_(parametros1), ahead_(expansion.lista_macros, origen) {}
  void text(std::string_view run) { expansion_.destino.write(run); }
  void malformed(const Malformed& /*what*/) {
    expansion_.consola.write(messages::kMalformedInvocation);
  }
  // Only the name, the values and the end matter here: the scan hands them on in registers.
  void invocation(const Invocation& what) {
    invoke(what.nombre, what.valores, what.raw_list.size(), what.end);
  }

 private:
  [[gnu::noinline]] void invoke(std::string_view nombre, const ListaParametros* valores,
                                std::size_t list_size, const char* end) {
    // Documents invoke the same macro over and over: a name like the last one needs no
    // look-up, since what a name resolves to never changes during a run.
    if (!same_name(nombre, last_name_)) {
      last_name_ = nombre;
      last_resolution_ = classify(expansion_.lista_macros, nombre, ahead_.hash(nombre, end));
      last_stencil_ = stencil_of(last_resolution_);
    }
    if (last_stencil_ != nullptr) {
      // The one macro of the name, a stencil: its count, and its text filled in.
      if (wrong_count(stencil_pars_, valores == nullptr ? 0 : valores->size())) {
        expansion_.consola.write(messages::kWrongParameterCount);
      }
      if (!write_stencil(expansion_.destino, *last_stencil_, valores, list_size)) {
        run_body(expansion_, expansion_.compiled(last_resolution_.first_macro), valores);
      }
      return;
    }
    carry_out(expansion_, last_resolution_, nombre, valores, parametros1_);
  }

  // The stencil that an invocation resolved so is carried out by, when it is that simple: one
  // macro of the name, a leaf that writes text and values only, and far enough from the depth
  // limit at this level, where every invocation of this scan is carried out.
  const CompiledBody::Stencil* stencil_of(const Resolution& resolution) {
    if (resolution.kind != Resolution::Kind::kMacros || resolution.head == nullptr ||
        resolution.head->more() || expansion_.as_written()) {
      return nullptr;
    }
    const MacroUse macro = expansion_.lista_macros.use(*resolution.head);
    if (macro.plain) return nullptr;
    const CompiledBody& body = expansion_.compiled(macro.index);
    if (!body.stencil || expansion_.nesting() + body.depth >= kMaxMacroNesting) return nullptr;
    stencil_pars_ = macro.num_pars;
    return body.stencil.get();
  }

  Expansion& expansion_;
  const ListaParametros* parametros1_;
  std::string_view last_name_;  // views the text being scanned, alive for the whole scan
  Resolution last_resolution_ = classify(expansion_.lista_macros, last_name_);
  const CompiledBody::Stencil* last_stencil_ = nullptr;  // what the last name comes to, if so
  std::int8_t stencil_pars_ = 0;                         // and the count its macro declares
  NamesAhead ahead_;
};

}  // namespace

void procesa(Expansion& expansion, std::string_view origen, const ListaParametros* parametros1) {
  DirectExpansion direct(expansion, origen, parametros1);
  ListaParametros coge_param;  // reused by every invocation of this text
  scan(origen, coge_param, direct);
}

}  // namespace folixa
