// A page as folixa reads it (every CR dropped, the text ended at the first Ctrl-Z), and the
// way back from each byte read to the byte the editor holds, and from each byte held to the
// byte read.
#include "lsp/analysis.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace folixa::lsp {
namespace {

// What holds of a page and its reading, whatever the page.
void expect_read(const std::string& raw) {
  const ReadText text = read_page(raw);
  std::string expected;
  for (const char byte : raw) {
    if (byte == '\x1a') break;
    if (byte != '\r') expected += byte;
  }
  ASSERT_EQ(text.read, expected);
  std::size_t previous = 0;
  for (std::size_t read = 0; read < text.read.size(); ++read) {
    const std::size_t at = text.raw_offset(read);
    ASSERT_EQ(raw[at], text.read[read]) << read;
    // Only CRs lie between two bytes read.
    for (std::size_t between = read == 0 ? 0 : previous + 1; between < at; ++between) {
      ASSERT_EQ(raw[between], '\r') << between;
    }
    ASSERT_EQ(text.read_offset(at), read);
    previous = at;
  }
  // A byte dropped reads as the next byte kept.
  for (std::size_t at = 0; at < raw.size(); ++at) {
    const std::size_t read = text.read_offset(at);
    if (read < text.read.size()) {
      ASSERT_GE(text.raw_offset(read), at) << at;
    }
  }
}

TEST(AnalysisTest, APageReadDropsEveryCrAndEndsAtTheFirstCtrlZ) {
  for (const std::string raw : {"", "abc", "a\r\nb\r\n", "\r\r\r", "ab\r", "\rab", "a\x1a\r\nb",
                                "\r\n\x1a", "x\r\ry\r\n\r\nz\x1a\r"}) {
    expect_read(raw);
  }
  std::mt19937 random(7);
  for (int k = 0; k < 200; ++k) {
    std::string raw;
    const std::size_t size = random() % 40;
    for (std::size_t at = 0; at < size; ++at) raw += "ab\r\n\x1a"[random() % (k % 2 == 0 ? 4 : 5)];
    expect_read(raw);
  }
}

}  // namespace
}  // namespace folixa::lsp
