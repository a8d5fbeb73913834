// Writing a page: the destination opened, the source expanded into it, the page put in place.
// folixa's run and folixa-deps's share it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "expander/clock.h"
#include "macros/macro.h"
#include "textio/console.h"
#include "textio/files.h"

namespace folixa {

// What writing the page came to, besides a stop that the expansion reported itself on the
// console (RunStopped: a recursion, nesting too deep, an included file that fails once its
// copy has begun).
enum class PageWritten : std::uint8_t {
  kWritten,
  kCannotCreate,  // the new page could not be created beside the destination
  kCannotWrite,   // it could not be written or put in place
  kNoMemory,
  kSourceChanged,  // another program changed the source, or cut it short, during the run
};

// The files that the expansion asked to include: those copied whole, those that did not
// exist, and those that opened but could not be read, each once in the order first met.
struct IncludedFiles {
  std::vector<std::string> copied;
  std::vector<std::string> missing;
  std::vector<std::string> unreadable;
};

// Expands `source` with `lista` into `destino`, reporting on `consola` as folixa does. The
// destination is replaced only when the result is kWritten; `included`, when given,
// receives the files the expansion asked for.
PageWritten write_page(const std::string& destino, const ListaMacros& lista,
                       const SourceText& source, Console& consola, const Reloj& reloj,
                       IncludedFiles* included);

// Expands `source` as write_page would, writing nothing and touching no file, to learn what
// the expansion asks to include: for a page that is not to be written, whose make rule must
// still name them. A stop of the expansion ends it with what was asked for until then.
IncludedFiles rehearse_page(const std::string& destino, const ListaMacros& lista,
                            const SourceText& source, Console& consola, const Reloj& reloj);

}  // namespace folixa
