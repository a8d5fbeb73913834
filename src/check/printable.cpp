/*
 * Turns arbitrary bytes into text that a UTF-8 terminal can show. `printable` alternates between
 * copying a run of plain ASCII and handing what stopped the run to `append_printable`, which keeps
 * a whole character when `utf8_sequence` finds one and otherwise converts or escapes a single
 * byte.
 */
#include "check/printable.h"

#include <cstdint>

namespace folixa::check {

// The first byte is read without a size check, so `bytes` must not be empty.
std::size_t utf8_sequence(std::string_view bytes) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
  const unsigned char lead = byte(0);
  std::size_t length = 0;
  std::uint32_t code = 0;
  // 0xC0 and 0xC1 could only begin overlong forms of ASCII, so they are refused along with stray
  // continuation bytes.
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    code = lead & 0x1FU;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    code = lead & 0x0FU;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    code = lead & 0x07U;
  } else {
    return 0;
  }
  if (bytes.size() < length) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(i) & 0xC0U) != 0x80U) return 0;
    code = (code << 6U) | (byte(i) & 0x3FU);
  }
  // E2 82 AC decodes to 0x20AC and passes; E0 80 80 decodes to 0, which has a shorter form, and is
  // refused.
  const bool overlong = (length == 3 && code < 0x800) || (length == 4 && code < 0x10000);
  const bool surrogate = code >= 0xD800 && code <= 0xDFFF;
  if (overlong || surrogate || code > 0x10FFFF) return 0;
  return length;
}

std::size_t append_printable(std::string_view bytes, std::string& out, std::size_t& columns) {
  const auto byte = static_cast<unsigned char>(bytes[0]);
  if (byte >= 0x20 && byte < 0x7F) {
    out += static_cast<char>(byte);
    columns = 1;
    return 1;
  }
  if (byte == '\t') {
    out += '\t';
    columns = 1;
    return 1;
  }
  if (byte >= 0x80) {
    if (const std::size_t length = utf8_sequence(bytes)) {
      out.append(bytes.substr(0, length));
      columns = 1;
      return length;
    }
    // 0xE9 becomes C3 A9. Bytes 0x80 to 0x9F are control codes in Latin-1 and fall through to the
    // escape.
    if (byte >= 0xA0) {  // Latin-1, as two bytes of UTF-8
      out += static_cast<char>(0xC0U | (byte >> 6U));
      out += static_cast<char>(0x80U | (byte & 0x3FU));
      columns = 1;
      return 1;
    }
  }
  constexpr std::string_view kHex = "0123456789ABCDEF";
  out += "\\x";
  out += kHex[byte >> 4U];
  out += kHex[byte & 0x0FU];
  columns = 4;
  return 1;
}

std::size_t character_start(std::string_view line, std::size_t at) {
  std::size_t steps = 0;
  // A UTF-8 character has at most three bytes after its lead, so a longer run of continuation
  // bytes is not walked to its start.
  while (at > 0 && steps < 3 && (static_cast<unsigned char>(line[at]) & 0xC0U) == 0x80U) {
    --at;
    ++steps;
  }
  return at;
}

std::size_t plain_run(std::string_view bytes) {
  std::size_t run = 0;
  while (run < bytes.size() && static_cast<unsigned char>(bytes[run]) >= 0x20 &&
         static_cast<unsigned char>(bytes[run]) < 0x7F) {
    ++run;
  }
  return run;
}

std::string printable(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  while (!bytes.empty()) {
    // Printable ASCII, most of any name or line, goes in a run at a time.
    const std::size_t run = plain_run(bytes);
    out.append(bytes.substr(0, run));
    bytes.remove_prefix(run);
    if (bytes.empty()) break;
    std::size_t columns = 0;
    bytes.remove_prefix(append_printable(bytes, out, columns));
  }
  return out;
}

std::string quoted(std::string_view bytes) {
  if (bytes.size() <= kQuoted) return printable(bytes);
  // The limit counts bytes read, not characters written: 40 bytes of 0x01 come out as 160
  // characters before the dots.
  return printable(bytes.substr(0, kQuoted)) + "...";
}

}  // namespace folixa::check
