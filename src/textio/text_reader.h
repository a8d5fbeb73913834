// Reading a DOS text stream by lines or by runs of bytes.
//
// The rules: a Ctrl-Z byte ends the stream for good, as the physical end does; a CR is
// dropped and the byte after it is delivered unexamined (so CR CR delivers one CR, CR Ctrl-Z
// delivers the Ctrl-Z as data, and a CR as the very last byte is the end of the stream).
// Every other byte, NUL and bytes from 0x80 up included, is delivered unchanged.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "textio/byte_stream.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace folixa {

inline constexpr char kCarriageReturn = '\r';
inline constexpr char kEndOfText = '\x1A';  // Ctrl-Z

// The first CR or Ctrl-Z of [text, end), or end: one pass over the text for both, 16 bytes
// at a time where the processor allows it, and 64 at a time across long runs without either.
inline const char* first_cr_or_end_of_text(const char* text, const char* end) {
#if defined(__SSE2__)
  const __m128i cr = _mm_set1_epi8(kCarriageReturn);
  const __m128i ctrl_z = _mm_set1_epi8(kEndOfText);
  const auto hits = [&](const char* at) {
    const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
    return _mm_or_si128(_mm_cmpeq_epi8(block, cr), _mm_cmpeq_epi8(block, ctrl_z));
  };
  while (end - text >= 16) {
    if (const auto found = static_cast<unsigned>(_mm_movemask_epi8(hits(text)))) {
      return text + std::countr_zero(found);
    }
    text += 16;
    while (end - text >= 64 &&
           _mm_movemask_epi8(_mm_or_si128(_mm_or_si128(hits(text), hits(text + 16)),
                                          _mm_or_si128(hits(text + 32), hits(text + 48)))) == 0) {
      text += 64;
    }
  }
#endif
  while (text < end && *text != kCarriageReturn && *text != kEndOfText) ++text;
  return text;
}

class TextReader {
 public:
  explicit TextReader(ByteSource& source);

  // Reads ahead once so that a source that opens but cannot be read shows itself before
  // anything is taken from it. Returns false on a read error.
  bool prime();

  // Reads like C's fgets with a buffer of `max_chars` + 1 bytes: at most `max_chars`
  // delivered bytes, stopping after a newline, which stays in the line. Returns false, with
  // `line` left exactly as it was, when the stream had ended before any byte.
  bool read_line(std::string& line, std::size_t max_chars);

  // The next run of delivered bytes, valid until the next call; empty once the stream has
  // ended. A read error ends the stream too, and failed() tells it apart.
  std::string_view read_run();

  [[nodiscard]] bool ended() const { return ended_; }
  // Whether the stream ended on a read error rather than at the end of its text.
  [[nodiscard]] bool failed() const { return failed_; }

  // Appends everything the stream has left to deliver to `text`, in one pass over each
  // block rather than a run at a time. The stream has ended afterwards.
  void read_all(std::string& text);

  // How many bytes the stream has delivered so far: the offset, in the text as read, of
  // the next byte. Diagnostics place what they find by it.
  [[nodiscard]] std::uint64_t delivered() const { return delivered_; }

 private:
  // Makes at least one raw byte available; false at the end or on an error.
  bool fill();
  // The next CR or Ctrl-Z at or after `from` (end_ when none is left).
  std::size_t find_special(std::size_t from);
  [[nodiscard]] std::size_t position_of(char byte, std::size_t from, std::size_t to) const;

  ByteSource& source_;
  std::unique_ptr<char[]> buffer_;
  std::size_t begin_ = 0;
  std::size_t end_ = 0;
  // Where the block's first Ctrl-Z is (end_ when it has none), found once per block, and
  // where the next CR or that Ctrl-Z is: reading by lines stays linear.
  std::size_t end_of_text_ = 0;
  std::size_t special_ = 0;
  std::uint64_t delivered_ = 0;
  bool ended_ = false;
  bool failed_ = false;
};

}  // namespace folixa
