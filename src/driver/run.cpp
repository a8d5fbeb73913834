#include "driver/run.h"

#include <new>
#include <optional>

#include "driver/page.h"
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

// Writes the destination.
void run_sequence(const std::vector<std::string>& arguments, Console& consola,
                  const ClockChoice& clock) {
  consola.write(messages::kBanner);
  if (arguments.size() < 3) {
    consola.write(messages::kMissingArguments);
    fatal(consola, messages::kUsage);
  }
  if (!clock.reloj) fatal(consola, messages::invalid_source_date_epoch(clock.rejected));
  const std::string& origen = arguments[0];
  const std::string& macros = arguments[1];
  const std::string& destino = arguments[2];

  const ListaMacros macro1 = load_macro_file(macros, consola);

  // The source is read whole before the destination is opened, so a page can be expanded
  // into itself; nothing has touched the destination until then.
  const std::optional<SourceText> buffer_origen = read_source(origen);
  if (!buffer_origen) fatal(consola, messages::cannot_open_source(origen));

  switch (write_page(destino, macro1, *buffer_origen, consola, *clock.reloj, nullptr)) {
    case PageWritten::kWritten:
      return;
    case PageWritten::kCannotCreate:
      fatal(consola, messages::cannot_create(destino));
    case PageWritten::kCannotWrite:
      fatal(consola, messages::cannot_write(destino));
    case PageWritten::kNoMemory:
      fatal(consola, messages::kNoMemory);
    case PageWritten::kSourceChanged:
      fatal(consola, messages::cannot_open_source(origen));
  }
}

// Runs `body` with the console, turning a stopped run into status 1.
template <typename Body>
int guarded_run(ByteSink& console, Body body) {
  std::optional<Console> consola;
  try {
    consola.emplace(console);
  } catch (const std::bad_alloc&) {
    // Not even the console's buffer could be had.
    return no_memory_to_start(console);
  }
  int status = 0;
  try {
    try {
      body(*consola);
    } catch (const std::bad_alloc&) {
      fatal(*consola, messages::kNoMemory);
    }
  } catch (const RunStopped&) {
    status = 1;
  }
  consola->flush();
  console.close();
  return status;
}

}  // namespace

int no_memory_to_start(ByteSink& console) {
  // The banner and the report go out as they are, and nothing else is tried.
  write_unbuffered(console, messages::kBanner);
  write_unbuffered(console, messages::kNoMemory);
  console.close();
  return 1;
}

int run_folixa(const std::vector<std::string>& arguments, ByteSink& console,
               const ClockChoice& clock) {
  return guarded_run(console, [&](Console& consola) { run_sequence(arguments, consola, clock); });
}

}  // namespace folixa
