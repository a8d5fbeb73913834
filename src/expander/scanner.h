// The scan of a text for invocations: the one reading of the invocation syntax. The direct
// expansion of a document, the analysis of macro bodies (analysis.h) and the checker's walk of
// pages all take what it reports.
#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "expander/parameters.h"
#include "textio/bytes.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace folixa {

// The longest invocation name is one less than this: a name that reaches it is malformed.
inline constexpr std::size_t kNameLimit = 100;

// How much plain text is searched for "@" before it is handed on: well inside the L2 cache.
inline constexpr std::size_t kScanWindow = std::size_t{64} << 10;

namespace scan_detail {

enum class NameByte : std::uint8_t { kPart, kBreaks, kSemicolon, kBrace };

// How each byte acts inside a name: five bytes make the invocation malformed, ";" and "{"
// end a good one, everything else belongs to the name.
inline constexpr std::array<NameByte, 256> kNameBytes = [] {
  std::array<NameByte, 256> table{};
  table.fill(NameByte::kPart);
  for (const char breaks : {'.', ' ', ':', '\n', '\0'}) {
    table[static_cast<unsigned char>(breaks)] = NameByte::kBreaks;
  }
  table[';'] = NameByte::kSemicolon;
  table['{'] = NameByte::kBrace;
  return table;
}();

// Bytes that stop the copy of a run into a value: the three with a meaning in a list, and
// the newline, which is copied too but noted so that a value without one is written as is.
inline constexpr std::array<bool, 256> kListBytes = [] {
  std::array<bool, 256> table{};
  table['}'] = table['"'] = table[','] = table['\n'] = true;
  return table;
}();

// The first byte of [pos, end) that stops the copy of a value, or end. Values are the bulk
// of a dense document's bytes, so they are searched 16 bytes at a time where the processor
// allows it.
inline const char* find_list_byte(const char* pos, const char* end) {
#if defined(__SSE2__)
  const __m128i brace = _mm_set1_epi8('}');
  const __m128i quote = _mm_set1_epi8('"');
  const __m128i comma = _mm_set1_epi8(',');
  const __m128i newline = _mm_set1_epi8('\n');
  while (end - pos >= 16) {
    const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pos));
    const __m128i hits =
        _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(chunk, brace), _mm_cmpeq_epi8(chunk, quote)),
                     _mm_or_si128(_mm_cmpeq_epi8(chunk, comma), _mm_cmpeq_epi8(chunk, newline)));
    const auto mask = static_cast<unsigned>(_mm_movemask_epi8(hits));
    if (mask != 0) return pos + std::countr_zero(mask);
    pos += 16;
  }
#endif
  while (pos < end && !kListBytes[static_cast<unsigned char>(*pos)]) ++pos;
  return pos;
}

// Where a list ended: just after its "}", or null when the text ends first; and whether a
// quote was open at that "}". Returned in registers.
struct ListEnd {
  const char* after;
  bool in_quotes;
};

// What read_list tells besides the values: nothing, for the expansion and every scan.
struct NoSeparators {
  void operator()(const char* /*comma*/) const {}
};

// Reads a parameter list from just after its "{". The first "}" closes the list, inside
// quotes too. Each comma that ends a value is handed to `separator`: the scan asks for none
// (read_list), the front ends that tell values apart by their places do
// (value_separators).
template <typename Separator>
inline ListEnd read_list_noting(const char* pos, const char* end, ListaParametros& list,
                                Separator& separator) {
  list.start();
  bool comillas = false;
  while (pos < end) {
    const char* run = pos;
    pos = find_list_byte(pos, end);
    if (pos > run) list.append({run, static_cast<std::size_t>(pos - run)});
    if (pos == end) break;
    const char byte = *pos++;
    if (byte == '}') return {pos, comillas};
    if (byte == '\n') {
      list.append({pos - 1, 1});
      list.mark_newline();
    } else if (byte == '"') {
      comillas = !comillas;
    } else if (comillas) {
      list.append({pos - 1, 1});  // the comma itself, so an unbroken value stays a view
    } else {
      separator(pos - 1);
      list.next_value();
    }
  }
  return {nullptr, false};
}

inline ListEnd read_list(const char* pos, const char* end, ListaParametros& list) {
  NoSeparators none;
  return read_list_noting(pos, end, list, none);
}

}  // namespace scan_detail

// Whether `byte` ends an invocation's name, well (";", "{") or malformed (a blank, ".", ":",
// a newline, a NUL): a macro whose name holds one can never be invoked.
inline bool ends_name(char byte) {
  return scan_detail::kNameBytes[static_cast<unsigned char>(byte)] != scan_detail::NameByte::kPart;
}

// What keeps an invocation from ever reaching a macro of a name, if anything: the one rule of
// which names can be invoked, for the checker's definitions and the editor's renames alike.
enum class NameDefect : std::uint8_t {
  kNone,
  kEmpty,      // "@;" is an invocation of nothing
  kBreaks,     // it holds a byte that ends an invocation's name (`byte`)
  kTooLong,    // it reaches kNameLimit bytes
  kLeadingAt,  // "@@" is an escape: an invocation's name never starts with "@"
};
struct NameCheck {
  NameDefect defect = NameDefect::kNone;
  char byte = 0;  // kBreaks: the first byte that ends the name
};
inline NameCheck name_defect(std::string_view name) {
  if (name.empty()) return {NameDefect::kEmpty, 0};
  for (const char byte : name) {
    if (ends_name(byte)) return {NameDefect::kBreaks, byte};
  }
  if (name.size() >= kNameLimit) return {NameDefect::kTooLong, 0};
  if (name.front() == '@') return {NameDefect::kLeadingAt, 0};
  return {};
}

// Why an invocation is malformed.
enum class Malformation : std::uint8_t {
  kBreakingByte,  // a blank, ".", ":", a newline or a NUL ends the name
  kNameTooLong,   // the name reaches kNameLimit characters
  kEndsInName,    // the text ends inside the name
  kUnclosedList,  // the text ends before the "}" of the parameter list
};

// A malformed invocation: where its "@" is, why, the byte that made it so (the breaking
// byte, the byte after the longest name, the "{" of the list, or the end of the text), and
// where the scan goes on: what lies between `at` and `end` is consumed and never written.
struct Malformed {
  const char* at;
  const char* culprit;
  Malformation why;
  const char* end;
};

// A well-formed invocation: "@", the name, then ";" or a parameter list in braces.
struct Invocation {
  const char* at;                  // its "@"
  std::string_view nombre;         // the name, between the "@" and the ";" or "{"
  std::string_view raw_list;       // what stands between the braces, as written; empty after ";"
  const char* end;                 // just after its ";" or "}"
  const ListaParametros* valores;  // the values of the list; null after ";"
  bool closed_in_quotes;           // the "}" that ended the list stood inside quotes
};

// The commas that end the values of a list, as the scan reads it, each handed to
// `separator` in order: `list` is what follows the "{" (an invocation's raw_list, or what
// a list left unclosed holds so far). Value k runs from the comma before it (or the start)
// to the next one (or the end). For the front ends that tell values apart by their places.
template <typename Separator>
void value_separators(std::string_view list, Separator&& separator) {
  ListaParametros values;
  scan_detail::read_list_noting(list.data(), list.data() + list.size(), values, separator);
}

// Whether a run the scan hands over is the first "@" of an "@@": no other run ends in "@".
inline bool ends_escape(std::string_view run) {
  return !run.empty() && run.back() == '@';
}

// Scans `origen` and tells `visitor`, in order, what it holds:
//   text(run)              bytes to copy; "@@" arrives as the run of its first "@";
//   malformed(what)        a malformed invocation, of which nothing is written;
//   invocation(what)       a well-formed invocation.
// Every position is a pointer into `origen`, so a caller can tell where anything stands.
// `list_storage` holds each parameter list until the visitor returns.
template <typename Visitor>
void scan(std::string_view origen, ListaParametros& list_storage, Visitor& visitor) {
  using scan_detail::NameByte;
  const char* pos = origen.data();
  const char* const end = pos + origen.size();
  // Once a list has run to the end of the text unclosed, no "}" follows that point: every
  // later list is unclosed too, and is known so without reading it again.
  const char* unclosed_from = end;
  while (pos < end) {
    // Searched a window at a time, so that a long run without "@" reaches the writer while
    // it is still in the cache.
    const std::size_t window = std::min(kScanWindow, static_cast<std::size_t>(end - pos));
    const char* const at = find_byte(pos, pos + window, '@');
    if (at == pos + window) {
      visitor.text({pos, window});
      pos += window;
      continue;
    }
    if (at + 1 < end && at[1] == '@') {
      visitor.text({pos, static_cast<std::size_t>(at + 1 - pos)});
      pos = at + 2;
      continue;
    }
    if (at > pos) visitor.text({pos, static_cast<std::size_t>(at - pos)});
    pos = at + 1;

    // The name runs to its end byte, or stops short, malformed, at the length limit or the
    // end of the text, having consumed nothing more.
    const char* const name_start = pos;
    const char* const name_stop =
        name_start + std::min<std::size_t>(kNameLimit, static_cast<std::size_t>(end - pos));
    NameByte kind = NameByte::kBreaks;
    while (pos < name_stop) {
      kind = scan_detail::kNameBytes[static_cast<unsigned char>(*pos)];
      if (kind != NameByte::kPart) break;
      ++pos;
    }
    const std::string_view nombre(name_start, static_cast<std::size_t>(pos - name_start));
    if (pos == name_stop) {
      const bool too_long = pos - name_start == static_cast<std::ptrdiff_t>(kNameLimit);
      visitor.malformed(Malformed{
          at, pos, too_long ? Malformation::kNameTooLong : Malformation::kEndsInName, pos});
      continue;
    }
    const char* const end_byte = pos++;
    if (kind == NameByte::kSemicolon) {
      visitor.invocation(Invocation{at, nombre, {}, pos, nullptr, false});
      continue;
    }
    if (kind == NameByte::kBrace && pos < unclosed_from) {
      if (const scan_detail::ListEnd list_end = scan_detail::read_list(pos, end, list_storage);
          list_end.after != nullptr) {
        const std::string_view raw_list(pos, static_cast<std::size_t>(list_end.after - 1 - pos));
        pos = list_end.after;
        visitor.invocation(
            Invocation{at, nombre, raw_list, pos, &list_storage, list_end.in_quotes});
        continue;
      }
      unclosed_from = pos;
    }
    // A breaking byte, or a list that the text ends before closing: malformed. After an
    // unclosed list the scan goes on right after the "{", so nothing past it is lost.
    visitor.malformed(Malformed{
        at, end_byte,
        kind == NameByte::kBrace ? Malformation::kUnclosedList : Malformation::kBreakingByte, pos});
  }
}

}  // namespace folixa
