#include "macros/loader.h"

#include "textio/messages.h"

namespace folixa {

namespace {

// The header is read into a 20-byte buffer: at most 19 characters.
constexpr std::size_t kHeaderChars = 19;

bool contains(std::string_view line, std::string_view keyword) {
  return line.find(keyword) != std::string_view::npos;
}

std::string value_text(std::string_view line) {
  const std::size_t start = value_offset(line);
  if (start == std::string_view::npos) return {};
  const std::string_view rest = line.substr(start);
  return std::string(rest.substr(0, rest.find('\n')));
}

// The next piece of the file, and where it starts. At the end of the file the last piece
// read stays in `linea`, and `offset` keeps its place, as a fixed line buffer would.
bool next_piece(TextReader& reader, std::string& linea, std::uint64_t& offset) {
  const std::uint64_t start = reader.delivered();
  if (!reader.read_line(linea, kLineChars)) return false;
  offset = start;
  return true;
}

}  // namespace

std::size_t value_offset(std::string_view line) {
  std::size_t i = line.find_first_not_of(' ');
  if (i == std::string_view::npos) return std::string_view::npos;
  i = line.find(' ', i);
  return i == std::string_view::npos ? i : i + 1;
}

LoadedFile lee_macros(TextReader& fich_macros, Console* consola) {
  LoadedFile loaded;
  std::string linea;
  if (!fich_macros.read_line(linea, kHeaderChars) || linea != kHeaderLine) {
    loaded.stop = fich_macros.failed() ? LoadStop::kReadError : LoadStop::kNotAMacroFile;
    return loaded;
  }

  std::uint64_t offset = 0;
  while (next_piece(fich_macros, linea, offset)) {
    if (!contains(linea, kStartKeyword)) continue;
    _macro macro;
    MacroPlace place;
    place.start_line = offset;
    macro.nombre = value_text(linea);

    // Past the end of the file the last line read stays in `linea` and is examined again,
    // so even a start line may act as the parameter line or the end line.
    bool more = next_piece(fich_macros, linea, offset);
    if (contains(linea, kParsKeyword)) {
      place.pars_line = offset;
      macro.num_pars = decimal_low_byte(value_text(linea));
      if (consola != nullptr)
        consola->write(messages::parameter_count(macro.nombre, macro.num_pars));
      more = more && next_piece(fich_macros, linea, offset);
    }
    place.body = more ? offset : fich_macros.delivered();

    std::string body;
    while (!contains(linea, kEndKeyword)) {
      // At the end of the file the last line would count again on every pass until the
      // body is full: the definition never ends.
      if (!more) {
        loaded.stop = fich_macros.failed() ? LoadStop::kReadError : LoadStop::kEndsInsideDefinition;
      } else if (body.size() + linea.size() + 1 > kBodyBuffer) {
        loaded.stop = LoadStop::kBodyTooLarge;
      }
      if (loaded.stop != LoadStop::kNone) {
        loaded.places.push_back(place);
        loaded.stopped_in = std::move(macro.nombre);
        return loaded;
      }
      body += linea;
      more = next_piece(fich_macros, linea, offset);
    }
    place.end_line = offset;
    if (!body.empty()) body.pop_back();
    macro.contenido = std::move(body);
    loaded.macros.push_back(std::move(macro));
    loaded.places.push_back(place);
  }
  // A read error is no end of the file: the macros after it would be missing.
  if (fich_macros.failed()) loaded.stop = LoadStop::kReadError;
  return loaded;
}

ListaMacros carga_macros(TextReader& fich_macros, Console& consola) {
  LoadedFile loaded = lee_macros(fich_macros, &consola);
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
  return ListaMacros(std::move(loaded.macros));
}

}  // namespace folixa
