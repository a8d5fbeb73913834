#include "textio/text_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "textio/byte_stream.h"

namespace folixa {
namespace {

using namespace std::string_literals;

std::string read_all(const std::string& raw, std::size_t chunk) {
  MemorySource source(raw, chunk);
  TextReader reader(source);
  std::string delivered;
  for (auto run = reader.read_run(); !run.empty(); run = reader.read_run()) delivered += run;
  return delivered;
}

struct ReadCase {
  std::string raw;
  std::string delivered;
};

// Names the case by its input in test listings.
void PrintTo(const ReadCase& c, std::ostream* os) {
  *os << ::testing::PrintToString(c.raw);
}

class TextReaderRules : public ::testing::TestWithParam<ReadCase> {};

// Every case is read whole, a byte per source read and in pairs, so that a CR or a Ctrl-Z
// falling on a block boundary is covered.
TEST_P(TextReaderRules, DeliversTheStreamWhateverTheBlockSize) {
  for (const std::size_t chunk : {std::size_t{1}, std::size_t{2}, std::size_t{1} << 20}) {
    EXPECT_EQ(read_all(GetParam().raw, chunk), GetParam().delivered) << "chunk " << chunk;
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, TextReaderRules,
                         ::testing::Values(ReadCase{"uno\r\ndos\r\n", "uno\ndos\n"},
                                           ReadCase{"a\rb", "ab"},      // a lone CR is dropped
                                           ReadCase{"a\r\rb", "a\rb"},  // the second CR is data
                                           ReadCase{"a\r\r\nb", "a\r\nb"},
                                           ReadCase{"a\r\x1A"
                                                    "b",
                                                    "a\x1A"
                                                    "b"},  // Ctrl-Z after a CR is data
                                           ReadCase{"ab\x1A"
                                                    "cd\x1A",
                                                    "ab"},  // the first Ctrl-Z ends it
                                           ReadCase{"\x1A"
                                                    "abc",
                                                    ""},
                                           ReadCase{"ab\r", "ab"},  // a final CR is the end
                                           ReadCase{"\0\x80\xff\n"s, "\0\x80\xff\n"s},
                                           ReadCase{"", ""}));

// The search is made 16 and 64 bytes at a time: a lone CR or Ctrl-Z is found at every
// offset of a long run, with 64 bytes and more after it, from every alignment of the run.
TEST(FirstCrOrEndOfText, FindsALoneOneAtEveryOffset) {
  for (const char special : {kCarriageReturn, kEndOfText}) {
    for (std::size_t align = 0; align < 16; ++align) {
      for (std::size_t offset = 0; offset < 300; ++offset) {
        std::string text(align + 400, 'a');
        text[align + offset] = special;
        const char* start = text.data() + align;
        ASSERT_EQ(first_cr_or_end_of_text(start, text.data() + text.size()) - start,
                  static_cast<std::ptrdiff_t>(offset))
            << "byte " << static_cast<int>(special) << " at " << offset << ", alignment " << align;
      }
      const std::string none(align + 400, 'a');
      EXPECT_EQ(first_cr_or_end_of_text(none.data() + align, none.data() + none.size()),
                none.data() + none.size());
    }
  }
}

TEST(TextReader, StaysEndedAfterCtrlZ) {
  MemorySource source(
      "ab\x1A"
      "cd");
  TextReader reader(source);
  EXPECT_EQ(reader.read_run(), "ab");
  EXPECT_EQ(reader.read_run(), "");
  EXPECT_EQ(reader.read_run(), "");
  EXPECT_TRUE(reader.ended());
}

TEST(TextReader, ReadsLinesLikeFgets) {
  const std::string long_line(250, 'x');
  MemorySource source("uno\r\n" + long_line + "\n\0z\nlast"s, 5);
  TextReader reader(source);
  std::string line;
  ASSERT_TRUE(reader.read_line(line, 199));
  EXPECT_EQ(line, "uno\n");
  ASSERT_TRUE(reader.read_line(line, 199));
  EXPECT_EQ(line, std::string(199, 'x'));  // a longer line arrives in pieces
  ASSERT_TRUE(reader.read_line(line, 199));
  EXPECT_EQ(line, std::string(51, 'x') + "\n");
  ASSERT_TRUE(reader.read_line(line, 199));
  EXPECT_EQ(line, "\0z\n"s);  // a NUL ends nothing
  ASSERT_TRUE(reader.read_line(line, 199));
  EXPECT_EQ(line, "last");
  // At the end the line is left exactly as it was.
  EXPECT_FALSE(reader.read_line(line, 199));
  EXPECT_EQ(line, "last");
}

// Read whole, after a line or not, the stream delivers what it delivers run by run, and the
// offset follows.
TEST(TextReader, ReadsTheRestInOnePass) {
  const std::string raw = "uno\r\n" + std::string(250, 'x') +
                          "\r\r\n\r\x1A\nfin\r\n\x1A"
                          "gone"s;
  const std::string rest = std::string(250, 'x') + "\r\n\x1A\nfin\n";
  for (const std::size_t chunk : {std::size_t{1}, std::size_t{3}, std::size_t{1} << 20}) {
    MemorySource source(raw, chunk);
    TextReader reader(source);
    std::string text;
    ASSERT_TRUE(reader.read_line(text, 199));
    EXPECT_EQ(text, "uno\n");
    reader.read_all(text);
    EXPECT_EQ(text, "uno\n" + rest) << chunk;
    EXPECT_EQ(reader.delivered(), text.size());
    EXPECT_TRUE(reader.ended());
    EXPECT_FALSE(reader.read_line(text, 199));
  }
  // Every case of the rules, read whole.
  for (const auto& [source_text, delivered] : std::vector<std::pair<std::string, std::string>>{
           {"a\rb\r\rc\r", "ab\rc"}, {"\r\x1A\x1A", "\x1A"}, {"no end", "no end"}, {"", ""}}) {
    for (const std::size_t chunk : {std::size_t{1}, std::size_t{2}, std::size_t{64}}) {
      MemorySource source(source_text, chunk);
      TextReader reader(source);
      std::string text;
      reader.read_all(text);
      EXPECT_EQ(text, delivered) << chunk;
    }
  }
}

TEST(TextReader, ALineCanEndOnADroppedCrFollowedByData) {
  MemorySource source("a\r\nb\r\r\nc");
  TextReader reader(source);
  std::string line;
  ASSERT_TRUE(reader.read_line(line, 199));
  EXPECT_EQ(line, "a\n");
  ASSERT_TRUE(reader.read_line(line, 199));
  EXPECT_EQ(line, "b\r\n");
  ASSERT_TRUE(reader.read_line(line, 2));
  EXPECT_EQ(line, "c");
}

class FailingSource final : public ByteSource {
 public:
  std::ptrdiff_t read(char* /*buffer*/, std::size_t /*capacity*/) override { return -1; }
};

TEST(TextReader, PrimeReportsASourceThatCannotBeRead) {
  FailingSource failing;
  TextReader unreadable(failing);
  EXPECT_FALSE(unreadable.prime());

  MemorySource empty("");
  TextReader readable(empty);
  EXPECT_TRUE(readable.prime());
}

}  // namespace
}  // namespace folixa
