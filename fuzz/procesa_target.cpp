// procesa on an arbitrary document, against a small fixed macro set that has counts,
// duplicates, parameter references, nesting, directives and recursion.
#include <cstddef>
#include <cstdint>
#include <string>

#include "expander/procesa.h"
#include "fuzz/properties.h"
#include "macros/loader.h"
#include "textio/byte_stream.h"
#include "textio/text_reader.h"

namespace {

using namespace folixa;

// Includes a name defined twice (dup), a macro that invokes itself (self) and a pair that invoke
// each other (ping and pong), so an input as short as "@ping;" already enters a cycle.
constexpr const char* kMacroFile =
    "#vorne file#\n"
    "@macro hola\nHOLA\n@end macro\n"
    "@macro dos\n@pars 2\n[@par1;|@par2;]\n@end macro\n"
    "@macro dup\nA\n@end macro\n@macro dup\nB@hola;\n@end macro\n"
    "@macro wrap\n(@dos{@par1;,z})\n@end macro\n"
    "@macro refs\n@par1;@par2;@par3;@abc2par;@par257;@xpar1;\n@end macro\n"
    "@macro self\nS@self;\n@end macro\n"
    "@macro ping\n@pong;\n@end macro\n@macro pong\n@ping;\n@end macro\n"
    "@macro inc\n@fichero{@par1;}@fecha;\n@end macro\n"
    "@macro par9\nnine\n@end macro\n"
    "@macro hoja\n<@par1;|@par2;>\n@end macro\n"
    "@macro rama\n{@hoja{x,@par1;}@hoja{\"a,b\"}@dos{q}@nada;@fecha;}\n@end macro\n"
    "@macro tronco\n@rama{r1,r2}@rama;@mal x@dup;\n@end macro\n";

class Includes final : public IncludeFiles {
 public:
  // Knows one name, "f"; any other gives null. The bytes hold a CR LF and a Ctrl-Z with text after
  // it.
  std::unique_ptr<ByteSource> open(std::string_view name) override {
    if (name != "f") return nullptr;
    return std::make_unique<MemorySource>(
        "in\r\ncluded\x1A"
        "gone",
        2);
  }
};

// Loaded on the first call and kept for the life of the process, so every input expands against
// the same list. What the loader reports goes to a sink of its own and never mixes with the
// console text being compared.
const ListaMacros& macro_set() {
  static const ListaMacros lista = [] {
    StringSink ignored;
    Console consola(ignored);
    MemorySource source(kMacroFile);
    TextReader reader(source);
    return carga_macros(reader, consola);
  }();
  return lista;
}

struct Result {
  std::string output;
  std::string console;
};

// Sinks, writer and console are new on each call, so two runs over one text share only the macro
// set and their results can be compared byte for byte.
Result expand(std::string_view text, bool as_written = false) {
  StringSink output_sink;
  StringSink console_sink;
  TextWriter destino(output_sink);
  Console consola(console_sink);
  Includes includes;
  // The date is fixed, so it cannot make two runs differ.
  const FixedClock reloj({2000, 5, 5});
  Expansion expansion(destino, macro_set(), consola, reloj, includes);
  if (as_written) expansion.expand_bodies_as_written();
  // A stopped run is a normal result: what it wrote and reported up to then is still returned and
  // compared.
  try {
    procesa(expansion, text, nullptr);
  } catch (const RunStopped&) {
  }
  // Both are flushed before their sinks are read, or text still buffered would be missing from the
  // result.
  destino.flush();
  consola.flush();
  return {output_sink.data(), console_sink.data()};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const Result result = expand(text);
  // Prepared bodies, folded where they can be, do exactly what the bodies as written do.
  const Result reference = expand(text, true);
  fuzz::require(result.output == reference.output, "prepared bodies write the same page");
  fuzz::require(result.console == reference.console, "prepared bodies report the same");
  if (text.find('@') == std::string::npos) {
    fuzz::require(result.output == fuzz::as_written(text), "text without @ is copied");
    fuzz::require(result.console.empty(), "text without @ reports nothing");
  }
  // Every "@" doubled: the original comes back, with no report.
  std::string doubled;
  // For "a@b" this builds "a@@b", whose expansion must be "a@b" again.
  for (const char byte : text) {
    doubled += byte;
    if (byte == '@') doubled += '@';
  }
  const Result escaped = expand(doubled);
  fuzz::require(escaped.output == fuzz::as_written(text), "doubled @ gives the original");
  fuzz::require(escaped.console.empty(), "doubled @ reports nothing");
  return 0;
}
