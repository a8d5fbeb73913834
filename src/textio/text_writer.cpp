#include "textio/text_writer.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <bit>
#include <cstring>
#include <new>

namespace folixa {

TextWriter::TextWriter(ByteSink& sink, std::size_t first_block)
    : sink_(sink),
      buffer_(std::make_unique_for_overwrite<char[]>(first_block)),
      capacity_(first_block) {}

bool TextWriter::grow(std::size_t size) {
  if (capacity_ >= kBlockSize) return false;
  std::size_t capacity = capacity_;
  while (capacity < kBlockSize && capacity - used_ < size) capacity *= 2;
  // Without memory for a larger buffer the output goes on through the one there is.
  std::unique_ptr<char[]> larger(new (std::nothrow) char[capacity]);
  if (!larger) return false;
  std::memcpy(larger.get(), buffer_.get(), used_);
  buffer_ = std::move(larger);
  capacity_ = capacity;
  return true;
}

void TextWriter::put_large(const char* data, std::size_t size) {
  if (grow(size) && size <= capacity_ - used_) {
    std::memcpy(buffer_.get() + used_, data, size);
    used_ += size;
    return;
  }
  flush();
  if (size >= capacity_) {
    if (!sink_.write(data, size)) throw WriteError();
    return;
  }
  std::memcpy(buffer_.get(), data, size);
  used_ = size;
}

char* TextWriter::room_long(std::size_t size) {
  if (grow(size) && size <= capacity_ - used_) return buffer_.get() + used_;
  flush();
  return size <= capacity_ ? buffer_.get() : nullptr;
}

namespace {

// What a conversion may store past the bytes it keeps: a block of 16 is stored whole.
constexpr std::size_t kOverrun = 16;

// Copies `size` bytes to `out` with a CR before every LF, and returns where the copy ends.
// `out` has room for 2 * `size` + kOverrun bytes. Text is taken 16 bytes at a time: a
// block without LF is stored as it is, and one with an LF is stored up to it, the CR LF put
// after, and the rest taken with the next block.
char* convert_line_ends(const char* in, std::size_t size, char* out) {
  const char* const end = in + size;
#if defined(__SSE2__)
  const __m128i newline = _mm_set1_epi8('\n');
  while (end - in >= 16) {
    const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), block);
    const auto newlines = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(block, newline)));
    if (newlines == 0) {
      in += 16;
      out += 16;
      continue;
    }
    const auto kept = static_cast<std::size_t>(std::countr_zero(newlines));
    in += kept + 1;
    out += kept;
    *out++ = '\r';
    *out++ = '\n';
  }
#endif
  for (; in < end; ++in) {
    if (*in == '\n') *out++ = '\r';
    *out++ = *in;
  }
  return out;
}

}  // namespace

void TextWriter::write_long(std::string_view text) {
  // Enough room that each pass converts at least a block.
  constexpr std::size_t kLeastRoom = std::size_t{2} * 16 + kOverrun;
  while (!text.empty()) {
    if (capacity_ - used_ < 2 * text.size() + kOverrun && !grow(2 * text.size() + kOverrun) &&
        capacity_ - used_ < kLeastRoom) {
      flush();
    }
    const std::size_t take = std::min(text.size(), (capacity_ - used_ - kOverrun) / 2);
    char* const end = convert_line_ends(text.data(), take, buffer_.get() + used_);
    used_ = static_cast<std::size_t>(end - buffer_.get());
    text.remove_prefix(take);
  }
}

std::string as_written(std::string_view text) {
  std::string written(2 * text.size() + kOverrun, '\0');
  written.resize(static_cast<std::size_t>(
      convert_line_ends(text.data(), text.size(), written.data()) - written.data()));
  return written;
}

void TextWriter::flush() {
  if (used_ == 0) return;
  const std::size_t size = used_;
  used_ = 0;
  if (!sink_.write(buffer_.get(), size)) throw WriteError();
}

void write_unbuffered(ByteSink& sink, std::string_view text) {
  while (!text.empty()) {
    const std::size_t newline = text.find('\n');
    const std::string_view line = text.substr(0, newline);
    if (!line.empty() && !sink.write(line.data(), line.size())) return;
    if (newline == std::string_view::npos) return;
    if (!sink.write("\r\n", 2)) return;
    text.remove_prefix(newline + 1);
  }
}

}  // namespace folixa
