/*
 * Cuts an incoming byte stream into message bodies and frames outgoing ones. next() asks
 * header_end() for a complete header section, calling fill() until there is one, takes the body
 * length from it, then fills again until the whole body is held. buffer_ and start_ persist
 * between calls, so bytes read beyond one message begin the next.
 */
#include "lsp/channel.h"

#include <algorithm>
#include <charconv>
#include <string_view>

#include "textio/ascii.h"

namespace folixa::lsp {

namespace {

constexpr std::size_t kReadChunk = std::size_t{64} << 10;
constexpr std::string_view kLengthField = "content-length";

}  // namespace

bool FrameReader::fill() {
  if (failed_) return false;
  if (start_ > 0 && start_ == buffer_.size()) {
    buffer_.clear();
    start_ = 0;
  }
  // The buffer grows by a full chunk and is cut back to what arrived; a negative count is clamped
  // to 0, so the bytes already held survive an error.
  const std::size_t held = buffer_.size();
  buffer_.resize(held + kReadChunk);
  const std::ptrdiff_t count = source_.read(buffer_.data() + held, kReadChunk);
  buffer_.resize(held + static_cast<std::size_t>(std::max<std::ptrdiff_t>(count, 0)));
  if (count < 0) failed_ = true;
  return count > 0;
}

std::size_t FrameReader::header_end() const {
  // Lines end with CR LF; a bare LF is taken as well, as lenient readers do.
  std::size_t line = start_;
  for (;;) {
    const std::size_t newline = buffer_.find('\n', line);
    if (newline == std::string::npos) return std::string::npos;
    const std::size_t length = newline - line;
    // With start_ at 0, "A: 1\r\n\r\n" has newlines at 5 and 7; the second line is a lone CR, so
    // the result is 8.
    if (length == 0 || (length == 1 && buffer_[line] == '\r')) return newline + 1 - start_;
    line = newline + 1;
  }
}

Frame FrameReader::next() {
  std::size_t header = header_end();
  while (header == std::string::npos) {
    if (buffer_.size() - start_ > kLongestHeader) return {FrameStatus::kBadHeader, {}};
    // End of input with nothing held falls between messages; with part of a header held it is a
    // cut.
    const bool before = start_ == buffer_.size();
    if (!fill()) {
      if (failed_) return {FrameStatus::kReadError, {}};
      return {before && start_ == buffer_.size() ? FrameStatus::kEnd : FrameStatus::kCutShort, {}};
    }
    header = header_end();
  }
  if (header > kLongestHeader) return {FrameStatus::kBadHeader, {}};

  const std::string_view section(buffer_.data() + start_, header);
  std::size_t length = 0;
  bool has_length = false;
  std::size_t line = 0;
  for (;;) {
    const std::size_t newline = section.find('\n', line);
    const std::string_view text = trimmed_field(section.substr(line, newline - line));
    line = newline + 1;
    if (text.empty()) break;
    const std::size_t colon = text.find(':');
    if (colon == std::string_view::npos) return {FrameStatus::kBadHeader, {}};
    if (!same_ignoring_case(trimmed_field(text.substr(0, colon)), kLengthField)) continue;
    const std::string_view digits = trimmed_field(text.substr(colon + 1));
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    // Digits past the 64-bit range are a length too long, not a malformed one; "12x" parses as 12
    // but stops short of the end and is refused below.
    if (digits.empty() || error == std::errc::result_out_of_range) {
      return {
          error == std::errc::result_out_of_range ? FrameStatus::kTooLong : FrameStatus::kBadLength,
          {}};
    }
    if (error != std::errc() || end != digits.data() + digits.size()) {
      return {FrameStatus::kBadLength, {}};
    }
    if (value > kLongestBody) return {FrameStatus::kTooLong, {}};
    length = static_cast<std::size_t>(value);
    has_length = true;
  }
  if (!has_length) return {FrameStatus::kNoLength, {}};

  // section views buffer_, which fill() may reallocate, so it is not used from here on.
  start_ += header;
  while (buffer_.size() - start_ < length) {
    if (!fill()) return {failed_ ? FrameStatus::kReadError : FrameStatus::kCutShort, {}};
  }
  Frame frame{FrameStatus::kMessage, buffer_.substr(start_, length)};
  start_ += length;
  if (start_ > kReadChunk) {  // keep the buffer from growing with every message
    buffer_.erase(0, start_);
    start_ = 0;
  }
  return frame;
}

std::string frame_header(std::size_t size) {
  return "Content-Length: " + std::to_string(size) + "\r\n\r\n";
}

bool FrameWriter::send(std::string_view body) {
  const std::string header = frame_header(body.size());
  // The lock spans both writes, so no other thread's message can land between a header and its
  // body.
  const std::lock_guard lock(mutex_);
  if (failed_) return false;
  failed_ = !sink_.write(header.data(), header.size()) || !sink_.write(body.data(), body.size());
  return !failed_;
}

}  // namespace folixa::lsp
