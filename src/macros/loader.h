// Loading the macro definition file.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "macros/macro.h"
#include "textio/bytes.h"
#include "textio/console.h"
#include "textio/text_reader.h"

namespace folixa {

// The macro file's keywords and limits. The first line is exactly the header text and a
// newline.
inline constexpr std::string_view kHeaderLine = "#vorne file#\n";
inline constexpr std::string_view kHeaderText = kHeaderLine.substr(0, kHeaderLine.size() - 1);
inline constexpr std::string_view kStartKeyword = "@macro";
inline constexpr std::string_view kParsKeyword = "@pars";
inline constexpr std::string_view kEndKeyword = "@end macro";
// Lines are read into a 200-byte buffer: a longer physical line arrives as several pieces
// of at most this many characters, and each piece is examined as a line of its own.
inline constexpr std::size_t kLineChars = 199;
// A body is collected in a buffer of this size with room for its terminator, and then loses
// its last character: a stored body holds at most kBodyBuffer - 2 bytes.
inline constexpr std::size_t kBodyBuffer = 6000;

// Where a definition stands in the macro file, as offsets in the text as read (CRs
// dropped): enough for a diagnostic to point at any of its lines, computed only then.
struct MacroPlace {
  static constexpr std::uint64_t kNoLine = UINT64_MAX;
  std::uint64_t start_line = 0;       // the piece holding "@macro"
  std::uint64_t pars_line = kNoLine;  // the "@pars" piece, when there is one
  std::uint64_t body = 0;             // the first byte of the body
  std::uint64_t end_line = kNoLine;   // the piece holding "@end macro"
};

// Why loading stopped before the end of the file.
enum class LoadStop : std::uint8_t {
  kNone,
  kNotAMacroFile,         // the first line is not the header
  kBodyTooLarge,          // a body outgrew its buffer
  kEndsInsideDefinition,  // the file ends before a definition's end line
  kReadError,             // the file could not be read to its end
};

// Everything read from the macro file. When loading stopped inside a definition, that
// definition is the last of `places` (its body unfinished) and is not in `macros`.
struct LoadedFile {
  // The file as read (CRs dropped): the macros view it, and the places point into it.
  std::unique_ptr<std::string> text = std::make_unique<std::string>();
  std::vector<_macro> macros;
  std::vector<MacroPlace> places;
  LoadStop stop = LoadStop::kNone;
  std::string stopped_in;  // the name of the definition that stopped the load
};

// Where the value of a start or parameter line begins: leading blanks and the line's first
// word are skipped with the single blank after it (only the space separates); the value runs
// from there to the first newline. npos when the line has no blank after its first word.
std::size_t value_offset(std::string_view line);
// The value itself: from value_offset to the line's newline; empty when there is none.
std::string_view value_text(std::string_view line);

// Reads the first line of a macro file as the loader does, into `line`; true when it is the
// header. A file whose first line is not is no macro file.
bool read_header(TextReader& fich_macros, std::string& line);
// Whether `raw`, a file's bytes as stored, starts with the header as the loader reads it.
bool starts_with_header(std::string_view raw);

// The piece of the file that a line buffer of kLineChars + 1 bytes holds when it reads at
// `from`: at most kLineChars bytes, up to and including a newline.
inline std::string_view piece_at(std::string_view text, std::uint64_t from) {
  const char* const start = text.data() + std::min<std::uint64_t>(from, text.size());
  const std::size_t left =
      std::min(kLineChars, static_cast<std::size_t>(text.data() + text.size() - start));
  const char* const newline = find_byte(start, start + left, '\n');
  return {start, newline == start + left ? left : static_cast<std::size_t>(newline - start) + 1};
}
// The same piece without its newline.
inline std::string_view piece_text_at(std::string_view text, std::uint64_t from) {
  std::string_view piece = piece_at(text, from);
  if (!piece.empty() && piece.back() == '\n') piece.remove_suffix(1);
  return piece;
}

// The pieces of the file from an offset on, one after the other, as the line buffer takes
// them: how the loader reads the file, and how anything that tells what it read walks it.
class LinePieces {
 public:
  LinePieces(std::string_view text, std::uint64_t from)
      : text_(text), next_(from), next_at_(at_sign_from(from)) {}

  // Takes the next piece. False at the end of the text, where the last piece taken stays
  // current, as a fixed line buffer keeps its last line.
  bool next() {
    if (next_ >= text_.size()) return false;
    piece_ = piece_at(text_, next_);
    offset_ = next_;
    next_ += piece_.size();
    may_hold_keyword_ = next_at_ < next_;
    if (may_hold_keyword_) {
      at_ = next_at_;
      next_at_ = at_sign_from(next_);
    }
    return true;
  }
  [[nodiscard]] std::string_view piece() const { return piece_; }
  // Where the current piece starts, and where the next one will.
  [[nodiscard]] std::uint64_t offset() const { return offset_; }
  [[nodiscard]] std::uint64_t after() const { return next_; }
  // Whether the current piece holds `keyword`. Most lines of a macro file hold no "@", and
  // so no keyword: the next "@" is looked for once, and only a piece that reaches it is
  // searched.
  // Every keyword starts with its "@": it is looked for from the piece's first one on.
  [[nodiscard]] bool holds(std::string_view keyword) const {
    if (!may_hold_keyword_) return false;
    const auto first = static_cast<std::size_t>(at_ - offset_);
    if (piece_.size() - first >= keyword.size() &&
        std::memcmp(piece_.data() + first, keyword.data(), keyword.size()) == 0) {
      return true;
    }
    return piece_.find(keyword, first + 1) != std::string_view::npos;
  }

 private:
  [[nodiscard]] std::uint64_t at_sign_from(std::uint64_t from) const;

  std::string_view text_;
  std::uint64_t next_;
  std::uint64_t next_at_;  // the first "@" from next_ on
  std::uint64_t at_ = 0;   // the first "@" of the current piece, when it holds one
  std::string_view piece_;
  std::uint64_t offset_ = 0;
  bool may_hold_keyword_ = false;
};

// Reads every definition of the macro file. `consola`, when given, receives the parameter
// count of each macro that declares one, as it is read. The places of the definitions are
// kept only when `with_places` asks for them; the place of a definition that stops the load
// is kept in any case.
LoadedFile lee_macros(TextReader& fich_macros, Console* consola, bool with_places = true);

// Reads every definition into the list, printing the parameter count of each macro that
// declares one. An invalid header, a body too large, a file that ends inside a definition
// or a read error print their message and stop the run (RunStopped).
ListaMacros carga_macros(TextReader& fich_macros, Console& consola);

}  // namespace folixa
