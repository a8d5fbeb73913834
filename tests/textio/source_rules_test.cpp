#include <gtest/gtest.h>

#include <string>

#include "textio/files.h"

namespace folixa {
namespace {

using namespace std::string_literals;

// The source is read in one request: every CR goes, and the first Ctrl-Z ends it.
TEST(SourceRules, DropEveryCrAndEndAtCtrlZ) {
  const struct {
    std::string raw;
    std::string delivered;
  } cases[] = {
      {"l1\r\nl2\r\nl3\r\n", "l1\nl2\nl3\n"},
      {"a\r\rb\r", "ab"},
      {"\r\r\r", ""},
      {"ab\x1A"
       "c\r\nd",
       "ab"},
      {"a\r\n\x1A"
       "rest",
       "a\n"},
      {"\0\x80\xff"s, "\0\x80\xff"s},
      {"", ""},
  };
  for (const auto& c : cases) {
    std::string text = c.raw;
    text.resize(apply_source_rules(text.data(), text.size()));
    EXPECT_EQ(text, c.delivered);
  }
}

}  // namespace
}  // namespace folixa
