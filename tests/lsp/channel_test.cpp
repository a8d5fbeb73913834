// Framing: message bodies split out of a byte stream however it arrives, and every way a
// stream can break.
#include "lsp/channel.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "textio/byte_stream.h"

namespace folixa::lsp {
namespace {

// Reading stops at the first frame that is no message, and that frame is kept as the last element.
// The result is therefore never empty, and its size is the number of messages plus one.
std::vector<Frame> frames_of(const std::string& bytes, std::size_t chunk) {
  MemorySource source(bytes, chunk);
  FrameReader reader(source);
  std::vector<Frame> frames;
  for (;;) {
    frames.push_back(reader.next());
    if (frames.back().status != FrameStatus::kMessage) return frames;
  }
}

TEST(FrameReaderTest, SplitsMessagesHoweverTheBytesArrive) {
  const std::string bytes =
      "Content-Length: 2\r\n\r\n{}"
      "Content-Type: application/vscode-jsonrpc; charset=utf-8\r\nContent-Length:   5 \r\n\r\n"
      "[1,2]"
      "Content-Length: 0\r\n\r\n"
      "Content-Length: 3\n\n\"a\"";  // bare LFs, as lenient writers send
  // A chunk of 1 parts every CR from its LF and every header from its body, while 1 << 20 holds
  // the whole stream at once. The five frames are the four messages and the end.
  for (const std::size_t chunk :
       {std::size_t{1}, std::size_t{2}, std::size_t{7}, std::size_t{1} << 20}) {
    const std::vector<Frame> frames = frames_of(bytes, chunk);
    ASSERT_EQ(frames.size(), 5U) << chunk;
    EXPECT_EQ(frames[0].body, "{}");
    EXPECT_EQ(frames[1].body, "[1,2]");
    EXPECT_EQ(frames[2].body, "");
    EXPECT_EQ(frames[3].body, "\"a\"");
    EXPECT_EQ(frames[4].status, FrameStatus::kEnd);
  }
}

TEST(FrameReaderTest, TellsHowAStreamBroke) {
  struct Case {
    std::string bytes;
    FrameStatus status;
  };
  // 67108865 is 64 MiB plus one. 18446744073709551616 is 2^64, which a 64-bit count would wrap to
  // 0, so it has to be told as too long and not read as an empty body.
  const std::vector<Case> cases = {
      {"", FrameStatus::kEnd},
      {"Content-Type: x\r\n\r\n{}", FrameStatus::kNoLength},
      {"Content-Length: 1x\r\n\r\n{}", FrameStatus::kBadLength},
      {"Content-Length:\r\n\r\n", FrameStatus::kBadLength},
      {"Content-Length: 67108865\r\n\r\n", FrameStatus::kTooLong},
      {"Content-Length: 18446744073709551616\r\n\r\n", FrameStatus::kTooLong},
      {"Content-Length 1\r\n\r\n", FrameStatus::kBadHeader},
      {std::string(kLongestHeader + 10, 'a'), FrameStatus::kBadHeader},
      {"Content-Length: 4\r\n\r\n{}", FrameStatus::kCutShort},
      {"Content-Length: 4\r\n", FrameStatus::kCutShort},
      {"C", FrameStatus::kCutShort},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(frames_of(c.bytes, 3).back().status, c.status) << c.bytes.substr(0, 40);
  }
  // The longest body allowed is read whole.
  const std::string body(kLongestBody, ' ');
  const std::vector<Frame> frames = frames_of(frame_header(body.size()) + body, 1 << 20);
  ASSERT_EQ(frames.size(), 2U);
  EXPECT_EQ(frames[0].body.size(), kLongestBody);
}

TEST(FrameWriterTest, WritesHeaderAndBody) {
  StringSink sink;
  FrameWriter writer(sink);
  EXPECT_TRUE(writer.send("{\"a\":\"ñ\"}"));
  // The length counts bytes, not characters: "ñ" takes two in UTF-8, so the nine characters of the
  // body make 10.
  EXPECT_EQ(sink.data(), "Content-Length: 10\r\n\r\n{\"a\":\"ñ\"}");
}

}  // namespace
}  // namespace folixa::lsp
