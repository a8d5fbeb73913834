#include "textio/text_writer.h"

#include <cstring>

namespace folixa {

TextWriter::TextWriter(ByteSink& sink)
    : sink_(sink), buffer_(std::make_unique_for_overwrite<char[]>(kBlockSize)) {}

void TextWriter::put_large(const char* data, std::size_t size) {
  flush();
  if (size >= kBlockSize) {
    if (!sink_.write(data, size)) throw WriteError();
    return;
  }
  std::memcpy(buffer_.get(), data, size);
  used_ = size;
}

void TextWriter::write_long(std::string_view text) {
  const char* next = text.data();
  const char* const end = next + text.size();
  while (next < end) {
    const auto* newline =
        static_cast<const char*>(std::memchr(next, '\n', static_cast<std::size_t>(end - next)));
    if (newline == nullptr) {
      put(next, static_cast<std::size_t>(end - next));
      return;
    }
    put(next, static_cast<std::size_t>(newline - next));
    put("\r\n", 2);
    next = newline + 1;
  }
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
