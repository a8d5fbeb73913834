// Writing a DOS text stream: a CR goes out before every LF, every other byte unchanged,
// nothing appended at the end. Output is buffered and handed to the sink in large blocks.
#pragma once

#include <cstddef>
#include <memory>
#include <stdexcept>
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
  explicit TextWriter(ByteSink& sink);

  // Converts and buffers; throws WriteError when the sink refuses a block.
  void write(std::string_view text);
  void write(char byte) { write(std::string_view(&byte, 1)); }

  // Hands every buffered byte to the sink; throws WriteError when it refuses them.
  void flush();

 private:
  void put(const char* data, std::size_t size);

  ByteSink& sink_;
  std::unique_ptr<char[]> buffer_;
  std::size_t used_ = 0;
};

}  // namespace folixa
