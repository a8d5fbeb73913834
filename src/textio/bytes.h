// Byte work that more than one hot path needs: finding a byte, and copying or moving a short
// run without a library call for the few bytes that most runs hold. A search that only one
// stage makes (the text rules' CR and Ctrl-Z, a list's bytes, line ends on output) stays
// with that stage.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace folixa {

// The first `byte` of [from, to), or `to`. What is looked for is usually close (the end of
// a short line, the next invocation of a dense page): the first blocks are searched here,
// 16 bytes at a time, and only a long stretch is handed to memchr.
inline const char* find_byte(const char* from, const char* to, char byte) {
#if defined(__SSE2__)
  constexpr int kInlineBlocks = 2;
  const __m128i wanted = _mm_set1_epi8(byte);
  for (int block = 0; block < kInlineBlocks && to - from >= 16; ++block, from += 16) {
    const auto found = static_cast<unsigned>(_mm_movemask_epi8(
        _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(from)), wanted)));
    if (found != 0) return from + std::countr_zero(found);
  }
#endif
  const void* found = std::memchr(from, byte, static_cast<std::size_t>(to - from));
  return found == nullptr ? to : static_cast<const char*>(found);
}

// The longest run that copy_short and move_short take.
inline constexpr std::size_t kShortRun = 16;

// Copies up to kShortRun bytes in two overlapping copies of fixed size: no library call, no
// loop, for the names, values and bits of text that a dense document is made of. It stores as
// it loads, which is the form the compiler keeps inline on the hot path: `out` and `in` must
// not overlap.
inline void copy_short(char* out, const char* in, std::size_t size) {
  if (size >= 8) {
    std::memcpy(out, in, 8);
    std::memcpy(out + size - 8, in + size - 8, 8);
  } else if (size >= 4) {
    std::memcpy(out, in, 4);
    std::memcpy(out + size - 4, in + size - 4, 4);
  } else if (size > 0) {
    out[0] = in[0];
    out[size / 2] = in[size / 2];
    out[size - 1] = in[size - 1];
  }
}

// Moves up to kShortRun bytes in two overlapping loads and stores of fixed size, the loads
// first, so that `out` may lie before `in` within the run.
inline void move_short(char* out, const char* in, std::size_t size) {
  if (size >= 8) {
    std::uint64_t head = 0;
    std::uint64_t tail = 0;
    std::memcpy(&head, in, 8);
    std::memcpy(&tail, in + size - 8, 8);
    std::memcpy(out, &head, 8);
    std::memcpy(out + size - 8, &tail, 8);
  } else if (size >= 4) {
    std::uint32_t head = 0;
    std::uint32_t tail = 0;
    std::memcpy(&head, in, 4);
    std::memcpy(&tail, in + size - 4, 4);
    std::memcpy(out, &head, 4);
    std::memcpy(out + size - 4, &tail, 4);
  } else if (size > 0) {
    const char first = in[0];
    const char middle = in[size / 2];
    const char last = in[size - 1];
    out[0] = first;
    out[size / 2] = middle;
    out[size - 1] = last;
  }
}

}  // namespace folixa
