// What the server takes from folixa's core: a text read by folixa's rules and mapped back to
// the bytes the editor holds, the invocations the scanner finds in it, and a macro file as
// the loader reads it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "check/suggest.h"
#include "expander/resolution.h"
#include "expander/scanner.h"
#include "lsp/positions.h"
#include "macros/loader.h"
#include "macros/macro.h"

namespace folixa::lsp {

// A text as folixa reads it (CRs dropped, cut at a Ctrl-Z), with the way back to the bytes
// it was read from, which are what the editor shows.
struct ReadText {
  std::string read;
  // For each byte that reading dropped, in order: its raw offset minus how many were dropped
  // before it. A read offset r is then raw offset r + (how many of these are <= r).
  std::vector<std::size_t> dropped;
  std::size_t raw_size = 0;

  [[nodiscard]] std::size_t raw_offset(std::size_t read_offset) const;
  // The read offset of the byte at `raw_offset`, or of the next byte kept.
  [[nodiscard]] std::size_t read_offset(std::size_t raw_offset) const;
};

// A page, read as folixa reads a source.
ReadText read_page(std::string_view raw);
// A macro file or an included file, read as folixa reads them (a CR takes the next byte as
// data).
ReadText read_text_file(std::string_view raw);

// An invocation, as offsets into the text it was scanned from.
struct InvocationSpan {
  std::size_t at = 0;  // its "@"
  Span name;
  bool has_list = false;
  Span list;  // between the braces
  std::size_t values = 0;
  std::size_t end = 0;  // after its ";" or "}", or after what was consumed of a malformed one
  bool malformed = false;
  Malformation why = Malformation::kBreakingByte;
  std::size_t culprit = 0;
};

// What the scanner finds in `text`, a view into `buffer`; offsets count from the buffer's
// start. `@@` pairs are reported in `escapes` when it is given.
std::vector<InvocationSpan> scan_invocations(std::string_view buffer, std::string_view text,
                                             std::vector<std::size_t>* escapes = nullptr);

// The file that "@fichero" with this invocation's values would include, `buffer` being the
// text it was scanned from.
std::string included_by(std::string_view buffer, const InvocationSpan& invocation);

// The invocation whose "@" through end holds `offset` (its end included, so that a cursor
// right after ";" still finds it); null when none does.
const InvocationSpan* invocation_at(const std::vector<InvocationSpan>& invocations,
                                    std::size_t offset);

// A macro file as the loader reads it.
struct MacroFile {
  std::string path;
  std::uint64_t generation = 0;  // of the editor's document it was read from; 0 from disk
  std::string raw;               // as the editor or the disk holds it
  ReadText text;                 // the macros view text.read
  LineIndex lines;               // of `raw`
  LoadedFile loaded;
  ListaMacros lista;
  // The names worth suggesting for a misspelt one, indexed on first need.
  [[nodiscard]] const check::NameIndex& suggestions() const;
  // The invocations of each body, and each "@@" of every body, scanned once.
  std::vector<std::vector<InvocationSpan>> bodies;
  std::vector<std::size_t> escapes;

 private:
  mutable std::once_flag indexed_;
  mutable std::unique_ptr<check::NameIndex> suggestions_;

 public:
  [[nodiscard]] std::size_t count() const { return loaded.macros.size(); }
  [[nodiscard]] const _macro& macro(std::size_t index) const { return loaded.macros[index]; }
  [[nodiscard]] const MacroPlace& place(std::size_t index) const { return loaded.places[index]; }
  // The read offset of a view into the text.
  [[nodiscard]] std::size_t offset_of(std::string_view view) const {
    return static_cast<std::size_t>(view.data() - loaded.text->data());
  }
  // Span of the name on the definition's start line, in read offsets.
  [[nodiscard]] Span name_span(std::size_t index) const;
  // The end of the line that starts at read offset `line` (before its newline).
  [[nodiscard]] std::size_t line_end(std::size_t line) const;
  // The definition whose lines hold read offset `offset`; npos when none does.
  [[nodiscard]] std::size_t definition_at(std::size_t offset) const;
  // Where the definition ends: the end of its end line, or of the file.
  [[nodiscard]] std::size_t definition_end(std::size_t index) const;
  [[nodiscard]] Range range(std::size_t read_begin, std::size_t read_end, Encoding encoding) const {
    return lines.range(raw, {text.raw_offset(read_begin), text.raw_offset(read_end)}, encoding);
  }
};

std::shared_ptr<const MacroFile> load_macro_file(std::string path, std::string raw,
                                                 std::uint64_t generation = 0);

}  // namespace folixa::lsp
