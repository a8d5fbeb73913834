#include "textio/text_reader.h"

#include <cstring>

namespace folixa {

namespace {
// Big enough that an included file is copied in a few reads, small enough to stay cheap when
// thousands of files are included one after another.
constexpr std::size_t kReadBlock = std::size_t{64} * 1024;
}  // namespace

TextReader::TextReader(ByteSource& source)
    : source_(source), buffer_(std::make_unique_for_overwrite<char[]>(kReadBlock)) {}

bool TextReader::fill() {
  if (begin_ < end_) return true;
  if (ended_) return false;
  const std::ptrdiff_t count = source_.read(buffer_.get(), kReadBlock);
  if (count <= 0) {
    ended_ = true;
    failed_ = count < 0;
    return false;
  }
  begin_ = 0;
  end_ = static_cast<std::size_t>(count);
  end_of_text_ = position_of(kEndOfText, 0, end_);
  special_ = find_special(0);
  return true;
}

std::size_t TextReader::position_of(char byte, std::size_t from, std::size_t to) const {
  const void* found = std::memchr(buffer_.get() + from, byte, to - from);
  return found == nullptr
             ? to
             : static_cast<std::size_t>(static_cast<const char*>(found) - buffer_.get());
}

std::size_t TextReader::find_special(std::size_t from) {
  // Past a Ctrl-Z that a CR made data, look for the next one.
  if (from > end_of_text_) end_of_text_ = position_of(kEndOfText, from, end_);
  return position_of(kCarriageReturn, from, end_of_text_);
}

bool TextReader::prime() {
  fill();
  return !failed_;
}

std::string_view TextReader::read_run() {
  if (!fill()) return {};
  const char* start = buffer_.get() + begin_;
  if (begin_ < special_) {
    const std::size_t length = special_ - begin_;
    begin_ = special_;
    delivered_ += length;
    if (kept_ != nullptr) kept_->append(start, length);
    return {start, length};
  }
  if (*start == kEndOfText) {
    ended_ = true;
    begin_ = end_;
    return {};
  }
  // A CR: drop it and deliver the byte after it, whatever it is.
  ++begin_;
  if (!fill()) return {};
  const char* taken = buffer_.get() + begin_;
  ++begin_;
  special_ = find_special(begin_);
  ++delivered_;
  if (kept_ != nullptr) kept_->push_back(*taken);
  return {taken, 1};
}

bool TextReader::read_line(std::string& line, std::size_t max_chars) {
  std::string read;
  while (read.size() < max_chars) {
    const std::string_view run = read_run();
    if (run.empty()) break;
    std::size_t take = std::min(run.size(), max_chars - read.size());
    if (const void* newline = std::memchr(run.data(), '\n', take)) {
      take = static_cast<std::size_t>(static_cast<const char*>(newline) - run.data()) + 1;
    }
    read.append(run.data(), take);
    // Give back what this line does not take. A run never spans a dropped CR, so the rest
    // is still in the buffer right behind what was taken.
    begin_ -= run.size() - take;
    delivered_ -= run.size() - take;
    if (kept_ != nullptr) kept_->resize(kept_->size() - (run.size() - take));
    if (read.back() == '\n') break;
  }
  if (read.empty()) return false;
  line = std::move(read);
  return true;
}

}  // namespace folixa
