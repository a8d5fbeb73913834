#include "expander/procesa.h"

#include <array>
#include <cstdint>
#include <cstring>

#include "expander/resolvers.h"
#include "textio/messages.h"

namespace folixa {

namespace {

enum class NameByte : std::uint8_t { kPart, kBreaks, kSemicolon, kBrace };

// How each byte acts inside a name: five bytes make the invocation malformed, ";" and "{"
// end a good one, everything else belongs to the name.
constexpr std::array<NameByte, 256> kNameBytes = [] {
  std::array<NameByte, 256> table{};
  table.fill(NameByte::kPart);
  for (const char breaks : {'.', ' ', ':', '\n', '\0'}) {
    table[static_cast<unsigned char>(breaks)] = NameByte::kBreaks;
  }
  table[';'] = NameByte::kSemicolon;
  table['{'] = NameByte::kBrace;
  return table;
}();

// Bytes with a meaning inside a parameter list; everything else is copied into the value.
constexpr std::array<bool, 256> kListBytes = [] {
  std::array<bool, 256> table{};
  table['}'] = table['"'] = table[','] = true;
  return table;
}();

bool contains_par(std::string_view nombre) { return nombre.find("par") != std::string_view::npos; }

// Reads a parameter list from just after its "{". Returns the position after the closing
// "}", or null when the text ends first. The first "}" closes the list, inside quotes too.
const char* read_list(const char* pos, const char* end, ListaParametros& list) {
  list.start();
  bool comillas = false;
  while (pos < end) {
    const char* run = pos;
    while (pos < end && !kListBytes[static_cast<unsigned char>(*pos)]) ++pos;
    if (pos > run) list.append({run, static_cast<std::size_t>(pos - run)});
    if (pos == end) break;
    const char byte = *pos++;
    if (byte == '}') return pos;
    if (byte == '"') {
      comillas = !comillas;
    } else if (comillas) {
      list.append(",");
    } else {
      list.next_value();
    }
  }
  return nullptr;
}

void resolve(Expansion& expansion, std::string_view nombre, const ListaParametros* coge_param1,
             const ListaParametros* parametros1) {
  if (expand_user_macros(expansion, nombre, coge_param1)) return;
  if (nombre == "fecha") {
    directive_fecha(expansion);
    return;
  }
  if (nombre == "fichero") {
    directive_fichero(expansion, coge_param1);
    return;
  }
  if (contains_par(nombre) && write_parameter(expansion, nombre, parametros1)) return;
  expansion.destino.write('@');
  expansion.destino.write(nombre);
  expansion.destino.write(';');
}

}  // namespace

void procesa(Expansion& expansion, std::string_view origen, const ListaParametros* parametros1) {
  TextWriter& destino = expansion.destino;
  const char* pos = origen.data();
  const char* const end = pos + origen.size();
  ListaParametros coge_param;  // reused by every invocation of this text

  while (pos < end) {
    const auto* at = static_cast<const char*>(
        std::memchr(pos, '@', static_cast<std::size_t>(end - pos)));
    if (at == nullptr) {
      destino.write({pos, static_cast<std::size_t>(end - pos)});
      return;
    }
    destino.write({pos, static_cast<std::size_t>(at - pos)});
    pos = at + 1;
    if (pos < end && *pos == '@') {
      destino.write('@');
      ++pos;
      continue;
    }

    // An invocation: the name runs to its end byte, or stops short, malformed, at the
    // length limit or the end of the text, having consumed nothing more.
    const char* const name_start = pos;
    const char* const name_stop =
        name_start + std::min<std::size_t>(kNameLimit, static_cast<std::size_t>(end - pos));
    NameByte kind = NameByte::kBreaks;
    while (pos < name_stop) {
      kind = kNameBytes[static_cast<unsigned char>(*pos)];
      if (kind != NameByte::kPart) break;
      ++pos;
    }
    const std::string_view nombre(name_start, static_cast<std::size_t>(pos - name_start));
    if (pos == name_stop) {
      expansion.consola.write(messages::kMalformedInvocation);
      continue;
    }
    ++pos;  // the end byte
    if (kind == NameByte::kBreaks) {
      expansion.consola.write(messages::kMalformedInvocation);
      continue;
    }
    if (kind == NameByte::kSemicolon) {
      resolve(expansion, nombre, nullptr, parametros1);
      continue;
    }
    // A list that the text ends before closing: the invocation is malformed and the scan
    // goes on right after the "{", so nothing past it is lost.
    const char* const after_list = read_list(pos, end, coge_param);
    if (after_list == nullptr) {
      expansion.consola.write(messages::kMalformedInvocation);
      continue;
    }
    pos = after_list;
    resolve(expansion, nombre, &coge_param, parametros1);
  }
}

}  // namespace folixa
