// From a byte offset in a text to its line and column, without an index of every line: the
// start of every kCheckpointLines-th line is kept, found as far as a finding needs it, and
// the last place found is remembered, so that findings that follow one another along a text,
// a long line included, cost what lies between them.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace folixa::check {

// How columns are counted: as GCC does by default, one a character with a tab to the next
// multiple of kTabStop (what Emacs reads), or in bytes (what Vim reads).
enum class ColumnUnit : std::uint8_t { kDisplay, kByte };

inline constexpr std::uint64_t kTabStop = 8;

// The display column (from 0) that `bytes`, the start of a line, ends at, starting from
// `column`: a valid UTF-8 sequence and any other byte are one character each.
std::uint64_t advance_display(std::string_view bytes, std::uint64_t column);

struct Position {
  std::uint64_t line = 0;        // from 0
  std::uint64_t line_start = 0;  // the offset of the line's first byte
  std::uint64_t column = 0;      // from 0, in the unit asked for
};

class LineLocator {
 public:
  // One line start kept for this many lines: 8 bytes every 64 lines.
  static constexpr std::uint64_t kCheckpointLines = 64;

  // Columns are counted in `unit`: display columns are worked out only when they are shown.
  LineLocator(std::string_view text, ColumnUnit unit) : text_(text), unit_(unit) {}

  Position locate(std::uint64_t offset);

  // The offset of the end of the line starting at `line_start` (its newline, or the end of
  // the text), looking no further than `limit` bytes: `line_start` + `limit` when the line
  // is longer.
  [[nodiscard]] std::uint64_t line_end(std::uint64_t line_start, std::uint64_t limit) const;

 private:
  // Extends the checkpoints until they cover `offset`.
  void cover(std::uint64_t offset);

  std::string_view text_;
  ColumnUnit unit_;
  std::vector<std::uint64_t> checkpoints_{0};  // the start of lines 0, 64, 128...
  std::uint64_t scanned_ = 0;                  // newlines have been counted up to here
  std::uint64_t scanned_lines_ = 0;            // lines started before scanned_, less one
  // The last place located.
  bool remembered_ = false;
  std::uint64_t last_offset_ = 0;
  Position last_;
};

}  // namespace folixa::check
