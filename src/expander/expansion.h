// What one expansion run shares across every nested call of procesa.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "expander/clock.h"
#include "expander/compiled_body.h"
#include "expander/resolution.h"
#include "macros/macro.h"
#include "textio/byte_stream.h"
#include "textio/console.h"
#include "textio/text_writer.h"

namespace folixa {

// Opens the files that "@fichero" names. Null when a file cannot be included.
class IncludeFiles {
 public:
  IncludeFiles() = default;
  IncludeFiles(const IncludeFiles&) = delete;
  IncludeFiles& operator=(const IncludeFiles&) = delete;
  virtual ~IncludeFiles() = default;
  virtual std::unique_ptr<ByteSource> open(std::string_view name) = 0;
  // True when the last open() failed for want of descriptors: the file may well be there,
  // and the run cannot go on as if it were not.
  [[nodiscard]] virtual bool exhausted() const { return false; }
  // What including `name` writes, its line ends CR LF already, when the file is kept in
  // memory for the run; null when it is to be read through open().
  virtual const std::string* kept(std::string_view /*name*/) { return nullptr; }
  // Told when the file that open(name) or kept(name) gave has been copied whole.
  virtual void copied(std::string_view /*name*/) {}
  // Told when the file that open(name) gave could not be read at all: nothing of it is
  // written, as for a file that cannot be opened.
  virtual void unreadable(std::string_view /*name*/) {}
};

// Expansion nests no deeper than this many macros: far beyond any real document, and well
// within the stack.
inline constexpr std::size_t kMaxMacroNesting = 1000;

// The chain a recursion is reported with: the macros that were open from the one reached
// again on, in order, then that one again: "a > b > a".
std::string recursion_chain(const std::vector<std::string_view>& open, std::string_view again);

class Expansion {
 public:
  Expansion(TextWriter& salida, const ListaMacros& macros, Console& mensajes,
            const Reloj& calendario, IncludeFiles& incluidos)
      : destino(salida),
        lista_macros(macros),
        consola(mensajes),
        reloj(calendario),
        ficheros(incluidos) {}

  TextWriter& destino;
  const ListaMacros& lista_macros;
  Console& consola;
  const Reloj& reloj;
  IncludeFiles& ficheros;

  // Marks macro `index` as being expanded. A macro reached again inside its own expansion
  // would recurse for ever, since parameter values are never scanned; that, and nesting
  // beyond kMaxMacroNesting, stop the run.
  void enter(std::uint32_t index);
  void leave(std::uint32_t index);
  // For a body that invokes nothing, and so can never be reached again inside itself: the
  // depth check alone.
  void check_depth(std::uint32_t index) {
    if (open_macros_.size() == kMaxMacroNesting) stop_too_deep(index);
  }

  // How many macros are open: the level at which the next one would be expanded.
  [[nodiscard]] std::size_t nesting() const { return open_macros_.size(); }

  // Every body is then expanded as written, each invocation resolved as it is met, never
  // from its prepared steps: the reference that prepared bodies are tested against.
  void expand_bodies_as_written() { as_written_ = true; }
  [[nodiscard]] bool as_written() const { return as_written_; }

  // The body of macro `index`, prepared on its first expansion.
  const CompiledBody& compiled(std::uint32_t index) {
    // Made at the first body that needs one: a page of plain macros never does.
    if (compiled_.empty()) compiled_.resize(lista_macros.size());
    if (!compiled_[index]) prepare_bodies(lista_macros, compiled_, index);
    return *compiled_[index];
  }

 private:
  [[noreturn]] void stop_too_deep(std::uint32_t index);

  std::vector<std::uint32_t> open_macros_;
  // Both made when first needed, one for each macro.
  std::vector<std::uint8_t> expanding_;  // bytes, not bits: tested on every expansion
  std::vector<std::unique_ptr<CompiledBody>> compiled_;
  bool as_written_ = false;
};

}  // namespace folixa
