#include "macros/loader.h"

#include <algorithm>
#include <cstring>

#include "textio/byte_stream.h"
#include "textio/bytes.h"
#include "textio/files.h"
#include "textio/messages.h"

namespace folixa {

namespace {

// The header is read into a 20-byte buffer: at most 19 characters.
constexpr std::size_t kHeaderChars = 19;

}  // namespace

std::string_view value_text(std::string_view line) {
  const std::size_t start = value_offset(line);
  if (start == std::string_view::npos) return {};
  std::size_t end = start;
  while (end < line.size() && line[end] != '\n') ++end;
  return line.substr(start, end - start);
}

bool read_header(TextReader& fich_macros, std::string& line) {
  return fich_macros.read_line(line, kHeaderChars) && line == kHeaderLine;
}

bool starts_with_header(std::string_view raw) {
  ViewSource source(raw);
  TextReader reader(source);
  std::string line;
  return read_header(reader, line);
}

std::size_t value_offset(std::string_view line) {
  std::size_t i = 0;
  while (i < line.size() && line[i] == ' ') ++i;
  if (i == line.size()) return std::string_view::npos;
  while (i < line.size() && line[i] != ' ') ++i;
  return i == line.size() ? std::string_view::npos : i + 1;
}

std::uint64_t LinePieces::at_sign_from(std::uint64_t from) const {
  const char* const end = text_.data() + text_.size();
  return static_cast<std::uint64_t>(
      find_byte(text_.data() + std::min(from, text_.size()), end, '@') - text_.data());
}

LoadedFile lee_macros(TextReader& fich_macros, Console* consola, bool with_places) {
  LoadedFile loaded;
  std::string& whole = *loaded.text;
  if (!read_header(fich_macros, whole)) {
    loaded.stop = fich_macros.failed() ? LoadStop::kReadError : LoadStop::kNotAMacroFile;
    return loaded;
  }
  // The whole file is read first, in one pass, and its lines are taken from it in pieces as
  // a 200-byte line buffer would hold them.
  fich_macros.read_all(whole);
  const bool failed = fich_macros.failed();
  const std::string_view text = whole;
  LinePieces pieces(text, kHeaderLine.size());
  // A definition takes some 16 bytes at least ("@macro x", a newline, "@end macro"): room
  // for that many at once, within reason, spares the list its growing.
  constexpr std::size_t kLeastDefinition = 16;
  constexpr std::size_t kMostReserved = 200'000;
  loaded.macros.reserve(std::min(kMostReserved, text.size() / kLeastDefinition));
  if (with_places) loaded.places.reserve(loaded.macros.capacity());
  ask_for_huge_pages(loaded.macros.data(), loaded.macros.capacity() * sizeof(_macro));

  while (pieces.next()) {
    if (!pieces.holds(kStartKeyword)) continue;
    _macro macro;
    MacroPlace place;
    place.start_line = pieces.offset();
    macro.nombre = value_text(pieces.piece());

    // Past the end of the file the last line read stays current and is examined again, so
    // even a start line may act as the parameter line or the end line.
    bool more = pieces.next();
    if (pieces.holds(kParsKeyword)) {
      place.pars_line = pieces.offset();
      macro.num_pars = decimal_low_byte(value_text(pieces.piece()));
      if (consola != nullptr)
        consola->write(messages::parameter_count(macro.nombre, macro.num_pars));
      more = more && pieces.next();
    }
    place.body = more ? pieces.offset() : pieces.after();

    // The body is every piece up to the end line, and they follow one another in the text.
    std::size_t body = 0;
    while (!pieces.holds(kEndKeyword)) {
      // At the end of the file the last line would count again on every pass until the
      // body is full: the definition never ends.
      if (!more) {
        loaded.stop = failed ? LoadStop::kReadError : LoadStop::kEndsInsideDefinition;
      } else if (body + pieces.piece().size() + 1 > kBodyBuffer) {
        loaded.stop = LoadStop::kBodyTooLarge;
      }
      if (loaded.stop != LoadStop::kNone) {
        loaded.places.push_back(place);
        loaded.stopped_in = std::string(macro.nombre);
        return loaded;
      }
      body += pieces.piece().size();
      more = pieces.next();
    }
    place.end_line = pieces.offset();
    // The last character, normally the body's last newline, goes.
    if (body > 0) macro.contenido = text.substr(place.body, body - 1);
    loaded.macros.push_back(macro);
    if (with_places) loaded.places.push_back(place);
  }
  // A read error is no end of the file: the macros after it would be missing.
  if (failed) loaded.stop = LoadStop::kReadError;
  return loaded;
}

ListaMacros carga_macros(TextReader& fich_macros, Console& consola) {
  LoadedFile loaded = lee_macros(fich_macros, &consola, false);
  switch (loaded.stop) {
    case LoadStop::kNone:
      break;
    case LoadStop::kNotAMacroFile:
      fatal(consola, messages::kNotAMacroFile);
    case LoadStop::kReadError:
      fatal(consola, messages::kMacroFileProblem);
    case LoadStop::kBodyTooLarge:
    case LoadStop::kEndsInsideDefinition:
      // A definition left open fills its buffer with its last line: the same report.
      fatal(consola, messages::body_too_large(loaded.stopped_in));
  }
  return {std::move(loaded.text), std::move(loaded.macros)};
}

}  // namespace folixa
