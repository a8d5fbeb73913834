// Positions in UTF-8 and UTF-16 units against bytes, valid UTF-8 or not.
#include "lsp/positions.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace folixa::lsp {
namespace {

TEST(PositionsTest, CountsUnitsOfEitherEncoding) {
  struct Case {
    std::string text;
    std::size_t utf8;
    std::size_t utf16;
  };
  const std::vector<Case> cases = {
      {"abc", 3, 3},
      {"Núm", 4, 3},               // ú: two bytes, one UTF-16 unit
      {"\xE2\x82\xAC", 3, 1},      // €
      {"\xF0\x9F\x98\x80", 4, 2},  // an emoji: a surrogate pair
      {"N\xFAm", 4, 3},            // Latin-1 ú: read as the character, sent as two bytes
      {"\xC3", 2, 1},              // a sequence cut short
      {"\xED\xA0\x80", 6, 3},      // an encoded surrogate is no valid UTF-8
      {"\xC0\xAF", 4, 2},          // overlong
      {"\xF4\x90\x80\x80", 8, 4},  // beyond U+10FFFF
  };
  for (const Case& c : cases) {
    EXPECT_EQ(units(c.text, Encoding::kUtf8), c.utf8) << c.text;
    EXPECT_EQ(units(c.text, Encoding::kUtf16), c.utf16) << c.text;
    EXPECT_EQ(units(to_utf8(c.text), Encoding::kUtf8), c.utf8) << c.text;
  }
  EXPECT_EQ(to_utf8("N\xFAm \xE2\x82\xAC"), "Núm €");
}

TEST(PositionsTest, ConvertsBetweenOffsetsAndPositions) {
  // Lines end at LF, CR LF and a lone CR, as LSP splits them.
  const std::string text = "Núm @a;\r\nx\ry\n\xF0\x9F\x98\x80@b;\nN\xFA@c;";
  const LineIndex lines(text);
  ASSERT_EQ(lines.line_count(), 5U);
  struct Case {
    std::size_t offset;
    Position utf16;
    Position utf8;
  };
  const std::vector<Case> cases = {
      {0, {0, 0}, {0, 0}},           {5, {0, 4}, {0, 5}},  // the "@" after "Núm "
      {8, {0, 7}, {0, 8}},  // the end of the first line, before CR LF
      {9, {0, 7}, {0, 8}},  // inside CR LF: still the line's end
      {10, {1, 0}, {1, 0}},          {12, {2, 0}, {2, 0}},  // after the lone CR
      {14, {3, 0}, {3, 0}},          {18, {3, 2}, {3, 4}},  // after the emoji
      {16, {3, 0}, {3, 0}},                                 // inside it: its start
      {text.size(), {4, 5}, {4, 6}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(lines.position(text, c.offset, Encoding::kUtf16), c.utf16) << c.offset;
    EXPECT_EQ(lines.position(text, c.offset, Encoding::kUtf8), c.utf8) << c.offset;
  }
  // And back: positions inside a character or beyond a line's end land on a boundary.
  EXPECT_EQ(lines.offset(text, {0, 4}, Encoding::kUtf16), 5U);
  EXPECT_EQ(lines.offset(text, {0, 5}, Encoding::kUtf8), 5U);
  EXPECT_EQ(lines.offset(text, {0, 2}, Encoding::kUtf8), 1U);  // inside "ú"
  EXPECT_EQ(lines.offset(text, {0, 99}, Encoding::kUtf16), 8U);
  EXPECT_EQ(lines.offset(text, {3, 1}, Encoding::kUtf16), 14U);  // between the surrogates
  EXPECT_EQ(lines.offset(text, {3, 2}, Encoding::kUtf16), 18U);
  EXPECT_EQ(lines.offset(text, {4, 2}, Encoding::kUtf16), text.size() - 3);
  EXPECT_EQ(lines.offset(text, {4, 3}, Encoding::kUtf8), text.size() - 3);  // Latin-1 ú: 2
  EXPECT_EQ(lines.offset(text, {9, 0}, Encoding::kUtf16), text.size());
  EXPECT_EQ(lines.line_span(text, 0), (Span{0, 8}));
  EXPECT_EQ(lines.line_span(text, 1), (Span{10, 11}));
}

}  // namespace
}  // namespace folixa::lsp
