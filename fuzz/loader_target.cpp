// The macro file loader on arbitrary bytes.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/properties.h"
#include "macros/loader.h"
#include "textio/byte_stream.h"
#include "textio/text_reader.h"

// Loads the input as a macro file and checks the outcome: limits on each stored macro when the
// load returns, some console output when it throws RunStopped.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace folixa;
  const std::string file(reinterpret_cast<const char*>(data), size);
  StringSink console_sink;
  Console consola(console_sink);
  // Odd block sizes put CRs and Ctrl-Zs on block boundaries.
  MemorySource source(file, 1 + size % 7);
  TextReader reader(source);
  try {
    const ListaMacros lista = carga_macros(reader, consola);
    for (const _macro& macro : lista.in_file_order()) {
      fuzz::require(macro.contenido.size() <= 5998, "a stored body holds at most 5998 bytes");
      fuzz::require(macro.nombre.find('\n') == std::string::npos, "a name holds no newline");
    }
  } catch (const RunStopped&) {
    // Flushed first, because the check looks at the sink behind the console. Another type of
    // exception is not caught here and ends the run.
    consola.flush();
    fuzz::require(!console_sink.data().empty(), "a stopped load says why");
  }
  return 0;
}
