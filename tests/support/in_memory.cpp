/*
 * Runs macro expansion wholly in memory, so a test can compare the exact bytes of the page and the
 * console. Each request goes through two separate runs, one with prepared bodies and one with
 * bodies as written, and any difference between them fails the calling test. The caller gets the
 * result of the first run.
 */
#include "support/in_memory.h"

#include <gtest/gtest.h>

#include "expander/procesa.h"
#include "macros/loader.h"
#include "textio/text_reader.h"
#include "textio/text_writer.h"

namespace folixa::test_support {

Expanded expand(std::string_view macro_file, std::string_view text,
                std::map<std::string, std::string> files, Fecha fecha) {
  MemoryIncludes includes(std::move(files));
  return expand(macro_file, text, includes, fecha);
}

namespace {

Expanded expand_once(std::string_view macro_file, std::string_view text, MemoryIncludes& includes,
                     Fecha fecha, bool as_written) {
  Expanded result;
  StringSink console_sink;
  StringSink output_sink;
  {
    Console consola(console_sink);
    TextWriter destino(output_sink);
    const FixedClock reloj(fecha);
    try {
      // Seven bytes a read, so that lines of the macro file are split across reads.
      MemorySource source(std::string(kHeader) + std::string(macro_file), 7);
      TextReader reader(source);
      const ListaMacros lista = carga_macros(reader, consola);
      Expansion expansion(destino, lista, consola, reloj, includes);
      if (as_written) expansion.expand_bodies_as_written();
      procesa(expansion, text, nullptr);
    } catch (const RunStopped&) {
      // A stop is a result like any other: what was written before it is still flushed and
      // returned.
      result.stopped = true;
    }
    destino.flush();
    consola.flush();
  }
  result.output = output_sink.data();
  result.console = console_sink.data();
  return result;
}

}  // namespace

// Every expansion is made twice: with bodies prepared and folded, as folixa runs, and with
// every body expanded as written. Both must agree byte for byte, reports and stops included.
Expanded expand(std::string_view macro_file, std::string_view text, MemoryIncludes& includes,
                Fecha fecha) {
  Expanded result = expand_once(macro_file, text, includes, fecha, false);
  // The first run has already filled `asked`, so the second needs its own empty record for the two
  // to be compared.
  MemoryIncludes same_files = includes.fresh();
  const Expanded reference = expand_once(macro_file, text, same_files, fecha, true);
  EXPECT_EQ(result.output, reference.output) << "prepared bodies write another page";
  EXPECT_EQ(result.console, reference.console) << "prepared bodies report otherwise";
  EXPECT_EQ(result.stopped, reference.stopped) << "prepared bodies stop otherwise";
  EXPECT_EQ(includes.asked, same_files.asked) << "prepared bodies include otherwise";
  return result;
}

// A CR already in the text is kept, so "a\r\n" becomes "a\r\r\n".
std::string dos(std::string_view text) {
  std::string converted;
  for (const char byte : text) {
    if (byte == '\n') converted += '\r';
    converted += byte;
  }
  return converted;
}

}  // namespace folixa::test_support
