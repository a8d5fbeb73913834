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

}  // namespace
}  // namespace folixa
