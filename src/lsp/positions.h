// Positions as LSP 3.17 counts them: a line and a character offset within it, in UTF-8 or
// UTF-16 code units, against a text that the server holds as bytes.
//
// The text need not be valid UTF-8 (folixa's files are often Latin-1): a byte that does not
// belong to a valid UTF-8 sequence is read as the Latin-1 character of its value, the way
// folixa-check prints it. It is one UTF-16 unit, and two UTF-8 units, its encoding in the
// text the server sends back.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace folixa::lsp {

enum class Encoding : std::uint8_t { kUtf8, kUtf16 };

struct Position {
  std::uint32_t line = 0;
  std::uint32_t character = 0;
  friend bool operator==(const Position&, const Position&) = default;
};

struct Range {
  Position start;
  Position end;
  friend bool operator==(const Range&, const Range&) = default;
};

// A byte range of a text: [begin, end).
struct Span {
  std::size_t begin = 0;
  std::size_t end = 0;
  friend bool operator==(const Span&, const Span&) = default;
};

// The lines of a text, as LSP splits them: at "\n", "\r\n" and "\r".
class LineIndex {
 public:
  LineIndex() = default;
  explicit LineIndex(std::string_view text);

  [[nodiscard]] std::size_t line_count() const { return starts_.size(); }
  // The byte offset where `position` falls: a character beyond its line's end is the end of
  // the line, a line beyond the last is the end of the text, and a position inside a
  // character is that character's start.
  [[nodiscard]] std::size_t offset(std::string_view text, Position position,
                                   Encoding encoding) const;
  // The position of byte `offset` (at most the text's size).
  [[nodiscard]] Position position(std::string_view text, std::size_t offset,
                                  Encoding encoding) const;
  [[nodiscard]] Range range(std::string_view text, Span span, Encoding encoding) const;
  // The bytes of line `line` without its line end.
  [[nodiscard]] Span line_span(std::string_view text, std::size_t line) const;

 private:
  std::vector<std::size_t> starts_{0};
};

// The length of the character at `at` (a valid UTF-8 sequence, else one byte), and how many
// units of `encoding` it counts.
struct Character {
  std::size_t bytes = 1;
  std::uint32_t units = 1;
};
Character character_at(std::string_view text, std::size_t at, Encoding encoding);

// How many units of `encoding` the bytes `text` count.
std::size_t units(std::string_view text, Encoding encoding);

// `bytes` made valid UTF-8 for a message: valid sequences pass, any other byte becomes the
// Latin-1 character of its value.
std::string to_utf8(std::string_view bytes);

}  // namespace folixa::lsp
