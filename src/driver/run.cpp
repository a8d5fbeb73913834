#include "driver/run.h"

#include <new>
#include <optional>

#include "expander/disk_includes.h"
#include "expander/procesa.h"
#include "macros/loader.h"
#include "textio/console.h"
#include "textio/files.h"
#include "textio/messages.h"

namespace folixa {

namespace {

// The macro file is open only while it is loaded.
ListaMacros load_macro_file(const std::string& path, Console& consola) {
  const std::unique_ptr<FileSource> fich_macros = FileSource::open(path);
  if (!fich_macros) fatal(consola, messages::kMacroFileProblem);
  TextReader reader(*fich_macros);
  if (!reader.prime()) fatal(consola, messages::kMacroFileProblem);
  return carga_macros(reader, consola);
}

void run_sequence(const std::vector<std::string>& arguments, Console& consola,
                  const Reloj& reloj) {
  consola.write(messages::kBanner);
  if (arguments.size() < 3) {
    consola.write(messages::kMissingArguments);
    fatal(consola, messages::kUsage);
  }
  const std::string& origen = arguments[0];
  const std::string& macros = arguments[1];
  const std::string& destino = arguments[2];

  const ListaMacros macro1 = load_macro_file(macros, consola);

  // The source is read whole before the destination is opened, so a page can be expanded
  // into itself; nothing has touched the destination until then.
  const std::optional<SourceText> buffer_origen = read_source(origen);
  if (!buffer_origen) fatal(consola, messages::cannot_open_source(origen));

  const std::unique_ptr<FileSink> fich_destino = FileSink::create(destino);
  if (!fich_destino) fatal(consola, messages::cannot_create(destino));
  consola.write(messages::source_size(buffer_origen->on_disk, buffer_origen->delivered));

  TextWriter salida(*fich_destino);
  DiskIncludes ficheros(destino);
  Expansion expansion(salida, macro1, consola, reloj, ficheros);
  try {
    try {
      procesa(expansion, buffer_origen->text(), nullptr);
    } catch (const RunStopped&) {
      // The destination keeps what was written before the run stopped; the run has failed
      // already, so a write error here adds nothing.
      try {
        salida.flush();
      } catch (const WriteError&) {
      }
      fich_destino->close();
      throw;
    }
    salida.flush();
    if (!fich_destino->close()) throw WriteError();
  } catch (const WriteError&) {
    fatal(consola, messages::cannot_write(destino));
  }
}

}  // namespace

int run_folixa(const std::vector<std::string>& arguments, ByteSink& console, const Reloj& reloj) {
  Console consola(console);
  int status = 0;
  try {
    try {
      run_sequence(arguments, consola, reloj);
    } catch (const std::bad_alloc&) {
      fatal(consola, messages::kNoMemory);
    }
  } catch (const RunStopped&) {
    status = 1;
  }
  consola.flush();
  console.close();
  return status;
}

}  // namespace folixa
