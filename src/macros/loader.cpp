#include "macros/loader.h"

#include "textio/messages.h"

namespace folixa {

namespace {

// The header is read into a 20-byte buffer: at most 19 characters.
constexpr std::size_t kHeaderChars = 19;
constexpr std::string_view kHeader = "#vorne file#\n";
// Lines are read into a 200-byte buffer: a longer physical line arrives as several pieces.
constexpr std::size_t kLineChars = 199;
// A body is collected in a 6000-byte buffer with room for its terminator.
constexpr std::size_t kBodyBuffer = 6000;

constexpr std::string_view kStartKeyword = "@macro";
constexpr std::string_view kParsKeyword = "@pars";
constexpr std::string_view kEndKeyword = "@end macro";

bool contains(std::string_view line, std::string_view keyword) {
  return line.find(keyword) != std::string_view::npos;
}

// What follows a line's first word: leading blanks and the first word are skipped with the
// single blank after it; the value runs to the first newline. Only the space separates.
std::string value_text(std::string_view line) {
  std::size_t i = line.find_first_not_of(' ');
  if (i == std::string_view::npos) return {};
  i = line.find(' ', i);
  if (i == std::string_view::npos) return {};
  const std::string_view rest = line.substr(i + 1);
  return std::string(rest.substr(0, rest.find('\n')));
}

}  // namespace

ListaMacros carga_macros(TextReader& fich_macros, Console& consola) {
  std::string linea;
  if (!fich_macros.read_line(linea, kHeaderChars) || linea != kHeader) {
    fatal(consola, messages::kNotAMacroFile);
  }

  std::vector<_macro> macros;
  // Inside a definition the end of the file is not checked: the last line read stays in
  // `linea` and counts again on every pass, so a definition left open always ends with the
  // too-large message once the body buffer is full.
  while (fich_macros.read_line(linea, kLineChars)) {
    if (!contains(linea, kStartKeyword)) continue;
    _macro macro;
    macro.nombre = value_text(linea);

    fich_macros.read_line(linea, kLineChars);
    if (contains(linea, kParsKeyword)) {
      macro.num_pars = decimal_low_byte(value_text(linea));
      consola.write(messages::parameter_count(macro.nombre, macro.num_pars));
      fich_macros.read_line(linea, kLineChars);
    }

    std::string body;
    while (!contains(linea, kEndKeyword)) {
      if (body.size() + linea.size() + 1 > kBodyBuffer) {
        fatal(consola, messages::body_too_large(macro.nombre));
      }
      body += linea;
      fich_macros.read_line(linea, kLineChars);
    }
    if (!body.empty()) body.pop_back();
    macro.contenido = std::move(body);
    macros.push_back(std::move(macro));
  }
  return ListaMacros(std::move(macros));
}

}  // namespace folixa
