// Writing a DOS text stream: a CR goes out before every LF, every other byte unchanged,
// nothing appended at the end. Output is buffered and handed to the sink in large blocks.
#pragma once

#include <cstddef>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

#include "textio/byte_stream.h"

namespace folixa {

// The sink refused bytes: the stream cannot go on.
class WriteError : public std::runtime_error {
 public:
  WriteError() : std::runtime_error("write failed") {}
};

class TextWriter {
 public:
  // The buffer starts small, so that a small page or a console touches little memory, and
  // doubles as the output grows, up to kBlockSize.
  static constexpr std::size_t kFirstBlock = std::size_t{16} << 10;
  explicit TextWriter(ByteSink& sink, std::size_t first_block = kFirstBlock);

  // Converts and buffers; throws WriteError when the sink refuses a block.
  void write(std::string_view text) {
    // Short pieces (names, values, small bodies) are most of a dense document: copied
    // here, without a library call per piece.
    if (text.size() <= kShortPiece && capacity_ - used_ >= 2 * kShortPiece) {
      char* out = buffer_.get() + used_;
      for (const char byte : text) {
        if (byte == '\n') *out++ = '\r';
        *out++ = byte;
      }
      used_ = static_cast<std::size_t>(out - buffer_.get());
      return;
    }
    write_long(text);
  }
  void write(char byte) { write(std::string_view(&byte, 1)); }

  // Buffers bytes that need no conversion: known to hold no LF, or converted already.
  void write_unconverted(std::string_view text) {
    // An empty value may view no text at all, and memcpy takes no null pointer.
    if (!text.empty()) put(text.data(), text.size());
  }

  // Hands every buffered byte to the sink; throws WriteError when it refuses them.
  void flush();

 private:
  static constexpr std::size_t kShortPiece = 16;
  // Large enough that a 100 MB document costs about a hundred write calls.
  static constexpr std::size_t kBlockSize = std::size_t{1} << 20;

  void write_long(std::string_view text);
  // Buffers raw bytes; a piece that does not fit goes out through put_large.
  void put(const char* data, std::size_t size) {
    if (size <= kShortPiece && capacity_ - used_ >= kShortPiece) {
      copy_short(buffer_.get() + used_, data, size);
      used_ += size;
      return;
    }
    if (size <= capacity_ - used_) {
      std::memcpy(buffer_.get() + used_, data, size);
      used_ += size;
      return;
    }
    put_large(data, size);
  }
  void put_large(const char* data, std::size_t size);

  // Up to kShortPiece bytes in two overlapping copies of fixed size: no library call, no
  // loop, for the names, values and bits of text that a dense document is made of. Unlike
  // move_short, it stores as it loads: the buffer never overlaps what is written into it,
  // and this is the form the compiler keeps inline on the hot path.
  static void copy_short(char* out, const char* in, std::size_t size) {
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

  // Makes room for `size` more bytes by growing the buffer while it may grow; false when
  // it is as large as it gets.
  bool grow(std::size_t size);

  ByteSink& sink_;
  std::unique_ptr<char[]> buffer_;
  std::size_t capacity_;
  std::size_t used_ = 0;
};

// `text` as a text stream writes it: a CR before every LF.
std::string as_written(std::string_view text);

// Writes `text` through the same rule with no buffer, for when none can be had; a sink
// that refuses it is not told again.
void write_unbuffered(ByteSink& sink, std::string_view text);

}  // namespace folixa
