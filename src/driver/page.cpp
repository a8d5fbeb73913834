#include "driver/page.h"

#include <new>
#include <unordered_set>

#include "expander/disk_includes.h"
#include "expander/procesa.h"
#include "textio/destination.h"
#include "textio/messages.h"

namespace folixa {

namespace {

// Included files as the real run sees them, remembering every one copied whole.
class RecordingIncludes final : public IncludeFiles {
 public:
  RecordingIncludes(const Destination& destination, IncludedFiles& files)
      : disk_(destination.found(), destination.receiving()), files_(files) {}
  RecordingIncludes(const std::string& destination, IncludedFiles& files)
      : disk_(destination), files_(files) {}
  std::unique_ptr<ByteSource> open(std::string_view name) override { return disk_.open(name); }
  [[nodiscard]] bool exhausted() const override { return disk_.exhausted(); }
  const std::string* kept(std::string_view name) override { return disk_.kept(name); }
  void copied(std::string_view name) override {
    if (copied_.emplace(name).second) files_.copied.emplace_back(name);
  }
  void unreadable(std::string_view name) override {
    if (unreadable_.emplace(name).second) files_.unreadable.emplace_back(name);
  }
  [[nodiscard]] const std::vector<std::string>& missing() const { return disk_.missing(); }

 private:
  DiskIncludes disk_;
  IncludedFiles& files_;
  std::unordered_set<std::string> copied_;
  std::unordered_set<std::string> unreadable_;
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

// Takes every byte and keeps none.
class Discarded final : public ByteSink {
 public:
  bool write(const char* /*data*/, std::size_t /*size*/) override { return true; }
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

}  // namespace

PageWritten write_page(const std::string& destino, const ListaMacros& lista,
                       const SourceText& source, Console& consola, const Reloj& reloj,
                       IncludedFiles* included) {
  const std::unique_ptr<Destination> fich_destino = Destination::open(destino);
  if (!fich_destino) return PageWritten::kCannotCreate;
  IncludedFiles files;
  RecordingIncludes ficheros(*fich_destino, files);
  consola.write(messages::source_size(source.on_disk, source.delivered));

  WhileSourceHolds guarded(*fich_destino, source);
  TextWriter salida(guarded);
  Expansion expansion(salida, lista, consola, reloj, ficheros);
  try {
    try {
      procesa(expansion, source.text(), nullptr);
      salida.flush();
    } catch (const std::bad_alloc&) {
      keep_what_was_written(salida, *fich_destino);
      return PageWritten::kNoMemory;
    } catch (const RunStopped&) {
      keep_what_was_written(salida, *fich_destino);
      throw;
    } catch (const WriteError&) {
      keep_what_was_written(salida, *fich_destino);
      if (source.changed()) return PageWritten::kSourceChanged;
      throw;
    }
    // A source that changed while it was expanded where it lies gave a page it never held.
    if (source.changed()) return PageWritten::kSourceChanged;
    // Only now does the page take the destination's place.
    if (!fich_destino->commit()) return PageWritten::kCannotWrite;
  } catch (const WriteError&) {
    return PageWritten::kCannotWrite;
  }
  if (included != nullptr) {
    files.missing = ficheros.missing();
    *included = std::move(files);
  }
  return PageWritten::kWritten;
}

IncludedFiles rehearse_page(const std::string& destino, const ListaMacros& lista,
                            const SourceText& source, Console& consola, const Reloj& reloj) {
  IncludedFiles files;
  RecordingIncludes ficheros(destino, files);
  Discarded discarded;
  TextWriter salida(discarded);
  Expansion expansion(salida, lista, consola, reloj, ficheros);
  try {
    procesa(expansion, source.text(), nullptr);
  } catch (const RunStopped&) {
  }
  files.missing = ficheros.missing();
  return files;
}

}  // namespace folixa
