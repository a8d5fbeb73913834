#include "driver/run.h"

#include <new>
#include <optional>
#include <unordered_set>

#include "expander/disk_includes.h"
#include "expander/procesa.h"
#include "macros/loader.h"
#include "textio/console.h"
#include "textio/files.h"
#include "textio/messages.h"

namespace folixa {

namespace {

// Included files as the real run sees them, remembering every one that opens.
class RecordingIncludes final : public IncludeFiles {
 public:
  RecordingIncludes(const std::string& destination, std::vector<std::string>& opened)
      : disk_(destination), opened_(opened) {}
  std::unique_ptr<ByteSource> open(std::string_view name) override {
    std::unique_ptr<ByteSource> file = disk_.open(name);
    if (file && seen_.emplace(name).second) opened_.emplace_back(name);
    return file;
  }

 private:
  DiskIncludes disk_;
  std::vector<std::string>& opened_;
  std::unordered_set<std::string> seen_;
};

// The macro file is open only while it is loaded.
ListaMacros load_macro_file(const std::string& path, Console& consola) {
  const std::unique_ptr<FileSource> fich_macros = FileSource::open(path);
  if (!fich_macros) fatal(consola, messages::kMacroFileProblem);
  TextReader reader(*fich_macros);
  if (!reader.prime()) fatal(consola, messages::kMacroFileProblem);
  return carga_macros(reader, consola);
}

// Writes the destination. With `included`, the files that the expansion includes are listed
// there too.
void run_sequence(const std::vector<std::string>& arguments, Console& consola,
                  const ClockChoice& clock, std::vector<std::string>* included) {
  consola.write(messages::kBanner);
  if (arguments.size() < 3) {
    consola.write(messages::kMissingArguments);
    fatal(consola, messages::kUsage);
  }
  if (!clock.reloj) fatal(consola, messages::invalid_source_date_epoch(clock.rejected));
  const Reloj& reloj = *clock.reloj;
  const std::string& origen = arguments[0];
  const std::string& macros = arguments[1];
  const std::string& destino = arguments[2];

  const ListaMacros macro1 = load_macro_file(macros, consola);

  // The source is read whole before the destination is opened, so a page can be expanded
  // into itself; nothing has touched the destination until then.
  const std::optional<SourceText> buffer_origen = read_source(origen);
  if (!buffer_origen) fatal(consola, messages::cannot_open_source(origen));

  const std::unique_ptr<ByteSink> fich_destino = FileSink::create(destino);
  if (!fich_destino) fatal(consola, messages::cannot_create(destino));
  std::unique_ptr<IncludeFiles> ficheros;
  if (included == nullptr) {
    ficheros = std::make_unique<DiskIncludes>(destino);
  } else {
    ficheros = std::make_unique<RecordingIncludes>(destino, *included);
  }
  consola.write(messages::source_size(buffer_origen->on_disk, buffer_origen->delivered));

  TextWriter salida(*fich_destino);
  Expansion expansion(salida, macro1, consola, reloj, *ficheros);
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

// Runs `body` with the console, turning a stopped run into status 1.
template <typename Body>
int guarded_run(ByteSink& console, Body body) {
  Console consola(console);
  int status = 0;
  try {
    try {
      body(consola);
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

}  // namespace

int run_folixa(const std::vector<std::string>& arguments, ByteSink& console,
               const ClockChoice& clock) {
  return guarded_run(console,
                     [&](Console& consola) { run_sequence(arguments, consola, clock, nullptr); });
}

int run_folixa_deps(const std::vector<std::string>& arguments, ByteSink& console, ByteSink& rule,
                    const ClockChoice& clock) {
  return guarded_run(console, [&](Console& consola) {
    std::vector<std::string> included;
    run_sequence(arguments, consola, clock, &included);
    std::string text = make_escaped(arguments[2]) + ":";
    text += " " + make_escaped(arguments[0]);
    text += " " + make_escaped(arguments[1]);
    for (const std::string& name : included) text += " " + make_escaped(name);
    text += "\n";
    // As `gcc -MP` does: a fragment that is deleted (and no longer included) does not stop
    // make, which would find no rule to make it.
    for (const std::string& name : included) text += make_escaped(name) + ":\n";
    if (!rule.write(text.data(), text.size()) || !rule.close()) {
      fatal(consola, messages::cannot_write(messages::kStandardOutput));
    }
  });
}

std::string make_escaped(std::string_view name) {
  std::string escaped;
  for (const char byte : name) {
    if (byte == '$') {
      escaped += "$$";
      continue;
    }
    if (byte == ' ' || byte == '\t' || byte == '#') escaped += '\\';
    escaped += byte;
  }
  return escaped;
}

}  // namespace folixa
