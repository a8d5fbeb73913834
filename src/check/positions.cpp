/*
 * Turns byte offsets into lines and columns by searching for newlines. `locate` goes on from its
 * last answer while offsets rise; otherwise it has `cover` extend the kept line starts, takes the
 * nearest one at or before the offset and walks fewer than 64 lines from there. Each call updates
 * this state, so rising offsets are the cheap order.
 */
#include "check/positions.h"

#include <algorithm>
#include <cstring>

#include "check/printable.h"

namespace folixa::check {

namespace {

// The first newline of [from, to) in `text`, or `to`.
std::uint64_t next_newline(std::string_view text, std::uint64_t from, std::uint64_t to) {
  const void* found = std::memchr(text.data() + from, '\n', to - from);
  return found == nullptr
             ? to
             : static_cast<std::uint64_t>(static_cast<const char*>(found) - text.data());
}

}  // namespace

std::uint64_t advance_display(std::string_view bytes, std::uint64_t column) {
  for (std::size_t at = 0; at < bytes.size();) {
    const auto byte = static_cast<unsigned char>(bytes[at]);
    if (byte == '\t') {
      // From column 3 this gives (0 + 1) * 8 = 8, and from 8 it gives 16: a tab is at least one
      // column wide.
      column = (column / kTabStop + 1) * kTabStop;
      ++at;
      continue;
    }
    const std::size_t sequence = byte < 0x80 ? 1 : utf8_sequence(bytes.substr(at));
    at += sequence == 0 ? 1 : sequence;
    ++column;
  }
  return column;
}

void LineLocator::cover(std::uint64_t offset) {
  while (scanned_ < offset) {
    const std::uint64_t newline = next_newline(text_, scanned_, offset);
    // A newline at `offset` itself is outside the search, so it is left for a later call and
    // counted once.
    if (newline == offset) {
      scanned_ = offset;
      return;
    }
    ++scanned_lines_;
    if (scanned_lines_ % kCheckpointLines == 0) checkpoints_.push_back(newline + 1);
    scanned_ = newline + 1;
  }
}

std::uint64_t LineLocator::line_end(std::uint64_t line_start, std::uint64_t limit) const {
  const std::uint64_t to = std::min<std::uint64_t>(text_.size(), line_start + limit);
  return next_newline(text_, std::min<std::uint64_t>(line_start, to), to);
}

Position LineLocator::locate(std::uint64_t offset) {
  offset = std::min<std::uint64_t>(offset, text_.size());
  Position found;
  // Where the column is known: along the text from the place found last, what lies between
  // is read once.
  std::uint64_t column_from = 0;
  if (remembered_ && offset >= last_offset_) {
    found = last_;
    column_from = last_offset_;
  } else {
    cover(offset);
    // The first entry is 0, so `upper_bound` never returns the beginning and the step back is
    // valid.
    const auto checkpoint = std::upper_bound(checkpoints_.begin(), checkpoints_.end(), offset) - 1;
    found.line = static_cast<std::uint64_t>(checkpoint - checkpoints_.begin()) * kCheckpointLines;
    found.line_start = *checkpoint;
    column_from = found.line_start;
  }
  for (std::uint64_t at = column_from;;) {
    const std::uint64_t newline = next_newline(text_, at, offset);
    if (newline == offset) break;
    ++found.line;
    found.line_start = newline + 1;
    found.column = 0;
    column_from = found.line_start;
    at = newline + 1;
  }
  found.column =
      unit_ == ColumnUnit::kByte
          ? offset - found.line_start
          : advance_display(text_.substr(column_from, offset - column_from), found.column);
  remembered_ = true;
  last_offset_ = offset;
  last_ = found;
  return found;
}

}  // namespace folixa::check
