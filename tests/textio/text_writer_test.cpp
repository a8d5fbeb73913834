#include "textio/text_writer.h"

#include <gtest/gtest.h>

#include <string>

#include "textio/byte_stream.h"

namespace folixa {
namespace {

using namespace std::string_literals;

TEST(TextWriter, PutsACrBeforeEveryLfAndNothingElse) {
  StringSink sink;
  TextWriter writer(sink);
  writer.write("uno\ndos\n\n");
  writer.write('\n');
  writer.write("a\rb\0\x80"s);  // a CR written by the program passes unchanged
  writer.flush();
  EXPECT_EQ(sink.data(), "uno\r\ndos\r\n\r\n\r\na\rb\0\x80"s);
}

TEST(TextWriter, KeepsOrderAcrossBlocks) {
  StringSink sink;
  TextWriter writer(sink);
  std::string expected;
  const std::string big(3 * 1024 * 1024 + 17, 'b');
  for (int round = 0; round < 3; ++round) {
    writer.write("x\n");
    writer.write(big);
    expected += "x\r\n" + big;
  }
  writer.flush();
  EXPECT_EQ(sink.data(), expected);
}

// Line ends at every place of a 16-byte block, runs of them, and text around them.
TEST(TextWriter, ConvertsLineEndsWhereverTheyFall) {
  for (std::size_t length = 0; length < 80; ++length) {
    for (std::size_t step = 1; step < 19; ++step) {
      std::string text(length, 'x');
      for (std::size_t at = step / 2; at < length; at += step) text[at] = '\n';
      std::string expected;
      for (const char byte : text) expected += byte == '\n' ? "\r\n" : std::string(1, byte);
      StringSink sink;
      TextWriter writer(sink, 64);
      writer.write(text);
      writer.write("@" + text);
      writer.flush();
      ASSERT_EQ(sink.data(), expected + "@" + expected) << length << " " << step;
    }
  }
}

// Counts the blocks handed on.
class CountingSink final : public ByteSink {
 public:
  bool write(const char* data, std::size_t size) override {
    ++blocks;
    bytes.append(data, size);
    return true;
  }
  int blocks = 0;
  std::string bytes;
};

// The buffer starts small and grows with the output: pieces of every size, converted or
// not, arrive whole and in order, in blocks of up to 1 MiB once it has grown.
TEST(TextWriter, GrowsItsBufferWithTheOutput) {
  CountingSink sink;
  TextWriter writer(sink, 64);
  std::string expected;
  for (int i = 0; i < 20000; ++i) {
    const std::string piece(static_cast<std::size_t>(i % 40), static_cast<char>('a' + i % 26));
    writer.write_unconverted(piece);
    writer.write(piece + "\n");
    expected += piece + piece + "\r\n";
  }
  writer.flush();
  EXPECT_EQ(sink.bytes, expected);
  EXPECT_LE(sink.blocks, static_cast<int>(expected.size() >> 20) + 1);
}

// Once the buffer is as large as it gets, a run of raw bytes that does not fit goes out
// after what is buffered: through the sink at once when it is larger than the buffer, by
// way of the emptied buffer otherwise.
TEST(TextWriter, RawRunsPastTheLargestBufferKeepTheirOrder) {
  CountingSink sink;
  TextWriter writer(sink, 64);
  std::string expected;
  const std::string grown(3U << 20U, 'g');  // grows the buffer to its largest
  writer.write(grown);
  expected += grown;
  for (const std::size_t size :
       {std::size_t{5} << 20U, std::size_t{700} << 10U, std::size_t{700} << 10U,
        std::size_t{1} << 20U, std::size_t{2} << 20U, std::size_t{300} << 10U}) {
    writer.write_unconverted("<");
    const std::string run(size, static_cast<char>('a' + size % 26));
    writer.write_unconverted(run);
    expected += "<" + run;
  }
  writer.flush();
  EXPECT_EQ(sink.bytes.size(), expected.size());
  EXPECT_TRUE(sink.bytes == expected);
}

class FullSink final : public ByteSink {
 public:
  bool write(const char* /*data*/, std::size_t /*size*/) override { return false; }
};

TEST(TextWriter, ReportsASinkThatRefusesBytes) {
  FullSink sink;
  TextWriter writer(sink);
  writer.write("buffered");
  EXPECT_THROW(writer.flush(), WriteError);
}

// Without memory for a buffer the console is written as it is, by the same rule: a CR
// before every LF; a sink that refuses a piece is not asked again.
TEST(TextWriter, TheUnbufferedConsoleWritesCrLf) {
  const struct {
    std::string text;
    std::string written;
  } cases[] = {
      {"\nFolixa (Html Dovive)\nNo hay memoria!\n",
       "\r\nFolixa (Html Dovive)\r\nNo hay memoria!\r\n"},
      {"sin final", "sin final"},
      {"\n\n", "\r\n\r\n"},
      {"", ""},
  };
  for (const auto& c : cases) {
    StringSink sink;
    write_unbuffered(sink, c.text);
    EXPECT_EQ(sink.data(), c.written);
  }
  class CountedRefusals final : public ByteSink {
   public:
    bool write(const char* /*data*/, std::size_t /*size*/) override {
      ++asked;
      return false;
    }
    int asked = 0;
  } refusing;
  write_unbuffered(refusing, "a\nb\n");
  EXPECT_EQ(refusing.asked, 1);
}

}  // namespace
}  // namespace folixa
