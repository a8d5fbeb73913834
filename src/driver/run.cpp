#include "driver/run.h"

#include <new>
#include <optional>
#include <unordered_set>

#include "driver/make_rule.h"
#include "expander/disk_includes.h"
#include "expander/procesa.h"
#include "macros/loader.h"
#include "textio/console.h"
#include "textio/destination.h"
#include "textio/files.h"
#include "textio/messages.h"

namespace folixa {

namespace {

// Included files as the real run sees them, remembering every one copied whole.
class RecordingIncludes final : public IncludeFiles {
 public:
  RecordingIncludes(const std::string& destination, const FileIdentity& receiving,
                    std::vector<std::string>& copied)
      : disk_(destination, receiving), copied_(copied) {}
  std::unique_ptr<ByteSource> open(std::string_view name) override { return disk_.open(name); }
  [[nodiscard]] bool exhausted() const override { return disk_.exhausted(); }
  const std::string* kept(std::string_view name) override { return disk_.kept(name); }
  void copied(std::string_view name) override {
    if (seen_.emplace(name).second) copied_.emplace_back(name);
  }

 private:
  DiskIncludes disk_;
  std::vector<std::string>& copied_;
  std::unordered_set<std::string> seen_;
};

// Hands the page on while the source still holds what the run read. A mapped source that
// another program cuts short reads as NUL bytes from there on: the block that holds them is
// refused, and so is every later one.
class WhileSourceHolds final : public ByteSink {
 public:
  WhileSourceHolds(ByteSink& destination, const SourceText& source)
      : destination_(destination), source_(source) {}
  bool write(const char* data, std::size_t size) override {
    return !source_.cut_short() && destination_.write(data, size);
  }

 private:
  ByteSink& destination_;
  const SourceText& source_;
};

// A run that stops leaves a replaced destination as it was: its new file goes when the
// Destination does. A destination written directly keeps what the run wrote until then; the
// run has failed already, so a write error there adds nothing.
void keep_what_was_written(TextWriter& salida, Destination& destination) {
  if (!destination.direct()) return;
  try {
    salida.flush();
  } catch (const WriteError&) {
  }
  destination.commit();
}

// The macro file is open only while it is loaded.
ListaMacros load_macro_file(const std::string& path, Console& consola) {
  const std::unique_ptr<FileSource> fich_macros = FileSource::open(path);
  if (!fich_macros) fatal(consola, messages::kMacroFileProblem);
  TextReader reader(*fich_macros);
  if (!reader.prime()) fatal(consola, messages::kMacroFileProblem);
  return carga_macros(reader, consola);
}

// Writes the destination. With `included`, the files that the expansion copies whole are
// listed there too.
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

  const std::unique_ptr<Destination> fich_destino = Destination::open(destino);
  if (!fich_destino) fatal(consola, messages::cannot_create(destino));
  std::unique_ptr<IncludeFiles> ficheros;
  if (included == nullptr) {
    ficheros = std::make_unique<DiskIncludes>(destino, fich_destino->receiving());
  } else {
    ficheros = std::make_unique<RecordingIncludes>(destino, fich_destino->receiving(), *included);
  }
  consola.write(messages::source_size(buffer_origen->on_disk, buffer_origen->delivered));

  WhileSourceHolds guarded(*fich_destino, *buffer_origen);
  TextWriter salida(guarded);
  Expansion expansion(salida, macro1, consola, reloj, *ficheros);
  // A source that changed while it was expanded where it lies gave a page it never held.
  const auto source_changed = [&] {
    if (buffer_origen->changed()) fatal(consola, messages::cannot_open_source(origen));
  };
  try {
    try {
      procesa(expansion, buffer_origen->text(), nullptr);
      salida.flush();
      source_changed();
    } catch (const std::bad_alloc&) {
      keep_what_was_written(salida, *fich_destino);
      fatal(consola, messages::kNoMemory);
    } catch (const RunStopped&) {
      keep_what_was_written(salida, *fich_destino);
      throw;
    } catch (const WriteError&) {
      keep_what_was_written(salida, *fich_destino);
      source_changed();
      throw;
    }
    // Only now does the page take the destination's place.
    if (!fich_destino->commit()) throw WriteError();
  } catch (const WriteError&) {
    fatal(consola, messages::cannot_write(destino));
  }
}

// Runs `body` with the console, turning a stopped run into status 1.
template <typename Body>
int guarded_run(ByteSink& console, Body body) {
  std::optional<Console> consola;
  try {
    consola.emplace(console);
  } catch (const std::bad_alloc&) {
    // Not even the console's buffer could be had: the banner and the report go out as they
    // are, and nothing else is tried.
    write_unbuffered(console, messages::kBanner);
    write_unbuffered(console, messages::kNoMemory);
    console.close();
    return 1;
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
    // A name that make would read as another file, or as make syntax, gets no rule at all.
    const auto hold = [&consola](const std::string& name, MakePlace place) {
      if (!make_can_hold(name, place)) fatal(consola, messages::make_cannot_hold(name));
    };
    hold(arguments[2], MakePlace::kTarget);
    hold(arguments[0], MakePlace::kPrerequisite);
    hold(arguments[1], MakePlace::kPrerequisite);
    // An included file is a prerequisite and, in its empty rule, a target.
    for (const std::string& name : included) {
      hold(name, MakePlace::kPrerequisite);
      hold(name, MakePlace::kTarget);
    }
    const std::string text = make_rule(arguments[2], {arguments[0], arguments[1]}, included);
    if (!rule.write(text.data(), text.size()) || !rule.close()) {
      fatal(consola, messages::cannot_write(messages::kStandardOutput));
    }
  });
}

}  // namespace folixa
