// Writing a DOS text stream: a CR goes out before every LF, every other byte unchanged,
// nothing appended at the end. Output is buffered and handed to the sink in large blocks.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

#include "textio/byte_stream.h"
#include "textio/bytes.h"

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
    // Short runs (names, values, small bodies) are most of a dense document: copied here,
    // without a library call for each.
    if (text.size() <= kShortRun && capacity_ - used_ >= 2 * kShortRun) {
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

  // Room for `size` more bytes in the buffer, for a caller that writes them there itself and
  // then says where it stopped with wrote(); null when the buffer can never hold that many.
  // Throws WriteError when the sink refuses what is buffered.
  char* room(std::size_t size) {
    if (capacity_ - used_ >= size) return buffer_.get() + used_;
    return room_long(size);
  }
  void wrote(const char* end) { used_ = static_cast<std::size_t>(end - buffer_.get()); }

  // Hands every buffered byte to the sink; throws WriteError when it refuses them.
  void flush();

 private:
  // Large enough that a 100 MB document costs about a hundred write calls.
  static constexpr std::size_t kBlockSize = std::size_t{1} << 20;

  void write_long(std::string_view text);
  char* room_long(std::size_t size);
  // Buffers raw bytes; a run that does not fit goes out through put_large.
  void put(const char* data, std::size_t size) {
    if (size <= kShortRun && capacity_ - used_ >= kShortRun) {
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
// How many bytes `text` takes once written: one more for each LF.
inline std::uint64_t written_size(std::string_view text) {
  return text.size() + static_cast<std::uint64_t>(std::count(text.begin(), text.end(), '\n'));
}

// Writes `text` through the same rule with no buffer, for when none can be had; a sink
// that refuses it is not told again.
void write_unbuffered(ByteSink& sink, std::string_view text);

}  // namespace folixa
