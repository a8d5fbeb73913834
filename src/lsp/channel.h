// The server's channel to the editor: LSP 3.17's base protocol over a pair of byte streams.
// Each message is a header section (lines ended by CR LF, "Content-Length: N" among them),
// an empty line, then N bytes of JSON.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>

#include "textio/byte_stream.h"

namespace folixa::lsp {

// A body longer than this is refused: no editor sends one, and reading it could exhaust the
// memory of the machine the editor runs on.
inline constexpr std::size_t kLongestBody = std::size_t{64} << 20;
// A header section longer than this is not one.
inline constexpr std::size_t kLongestHeader = std::size_t{16} << 10;

enum class FrameStatus : std::uint8_t {
  kMessage,    // `body` holds a message
  kEnd,        // the stream ended between two messages
  kNoLength,   // a header section without Content-Length
  kBadLength,  // a Content-Length that is not a number
  kTooLong,    // a Content-Length beyond kLongestBody
  kBadHeader,  // a header line without ':' or a header section beyond kLongestHeader
  kCutShort,   // the stream ended inside a message
  kReadError,  // the stream could not be read
};

struct Frame {
  FrameStatus status = FrameStatus::kEnd;
  std::string body;
};

// Splits a byte stream into message bodies. Anything but kMessage ends the stream for good:
// after a broken header nothing can tell where the next message starts.
class FrameReader {
 public:
  explicit FrameReader(ByteSource& source) : source_(source) {}
  Frame next();

 private:
  // Reads more bytes onto the buffer; false at the end of the stream or on an error.
  bool fill();
  // The header section's length through its empty line, or npos while it is incomplete.
  [[nodiscard]] std::size_t header_end() const;

  ByteSource& source_;
  std::string buffer_;
  std::size_t start_ = 0;  // the first byte of `buffer_` not yet handed out
  bool failed_ = false;
};

// The header of a message of `size` bytes.
std::string frame_header(std::size_t size);

// Sends whole messages, from any thread, one at a time.
class FrameWriter {
 public:
  explicit FrameWriter(ByteSink& sink) : sink_(sink) {}
  // False once the sink has failed: the editor has gone.
  bool send(std::string_view body);

 private:
  ByteSink& sink_;
  std::mutex mutex_;
  bool failed_ = false;
};

}  // namespace folixa::lsp
