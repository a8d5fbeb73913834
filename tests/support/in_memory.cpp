#include "support/in_memory.h"

#include "expander/procesa.h"
#include "macros/loader.h"
#include "textio/text_reader.h"
#include "textio/text_writer.h"

namespace folixa::testing {

Expanded expand(std::string_view macro_file, std::string_view text,
                std::map<std::string, std::string> files, Fecha fecha) {
  MemoryIncludes includes(std::move(files));
  return expand(macro_file, text, includes, fecha);
}

Expanded expand(std::string_view macro_file, std::string_view text, MemoryIncludes& includes,
                Fecha fecha) {
  Expanded result;
  StringSink console_sink;
  StringSink output_sink;
  {
    Console consola(console_sink);
    TextWriter destino(output_sink);
    const FixedClock reloj(fecha);
    try {
      MemorySource source(std::string(kHeader) + std::string(macro_file), 7);
      TextReader reader(source);
      const ListaMacros lista = carga_macros(reader, consola);
      Expansion expansion(destino, lista, consola, reloj, includes);
      procesa(expansion, text, nullptr);
    } catch (const RunStopped&) {
      result.stopped = true;
    }
    destino.flush();
    consola.flush();
  }
  result.output = output_sink.data();
  result.console = console_sink.data();
  return result;
}

std::string dos(std::string_view text) {
  std::string converted;
  for (const char byte : text) {
    if (byte == '\n') converted += '\r';
    converted += byte;
  }
  return converted;
}

}  // namespace folixa::testing
