#include "textio/text_reader.h"

#include <cstdint>
#include <cstring>

#include "textio/bytes.h"
#include "textio/files.h"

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
    if (read.back() == '\n') break;
  }
  if (read.empty()) return false;
  line = std::move(read);
  return true;
}

void TextReader::read_all(std::string& text) {
  const std::size_t had = text.size();
  // Room for the whole file at once, when its size is known: the text never moves.
  if (const std::size_t expected = source_.size_hint(); expected > 0) {
    text.reserve(had + expected + kReadBlock);
    ask_for_huge_pages(text.data() + had, text.capacity() - had);
  }
  bool escaped = false;  // the block before ended on a CR: this one's first byte is data
  // Appends a raw block and applies the rules to it in place; false once a Ctrl-Z has
  // ended the stream.
  const auto take = [&](const char* block, std::size_t size) {
    const std::size_t start = text.size();
    text.append(block, size);
    char* out = text.data() + start;
    const char* in = out;
    const char* const end = in + size;
    bool going = true;
    if (escaped && in < end) {
      ++in;  // already in place
      ++out;
      escaped = false;
    }
    while (in < end) {
      const char* const special = first_cr_or_end_of_text(in, end);
      const auto run = static_cast<std::size_t>(special - in);
      // After the first CR the text moves down; a run is a line of a DOS file, mostly short.
      if (out != in && run <= kShortRun) {
        move_short(out, in, run);
      } else if (out != in) {
        std::memmove(out, in, run);
      }
      out += run;
      if (special == end) break;
      if (*special == kEndOfText) {
        going = false;
        break;
      }
      if (special + 1 == end) {
        escaped = true;
        break;
      }
      *out++ = special[1];
      in = special + 2;
    }
    text.resize(static_cast<std::size_t>(out - text.data()));
    return going;
  };
  bool going = true;
  if (begin_ < end_) going = take(buffer_.get() + begin_, end_ - begin_);
  while (going && !ended_) {
    const std::ptrdiff_t count = source_.read(buffer_.get(), kReadBlock);
    if (count <= 0) {
      failed_ = count < 0;
      break;
    }
    going = take(buffer_.get(), static_cast<std::size_t>(count));
  }
  ended_ = true;
  begin_ = end_ = 0;
  delivered_ += text.size() - had;
}

}  // namespace folixa
