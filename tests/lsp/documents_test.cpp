// Open documents: incremental changes applied in order, in either encoding, and versions.
#include "lsp/documents.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "lsp/convert.h"

namespace folixa::lsp {
namespace {

Json change(std::uint32_t line, std::uint32_t from, std::uint32_t to_line, std::uint32_t to,
            const std::string& text) {
  return {{"range",
           {{"start", {{"line", line}, {"character", from}}},
            {"end", {{"line", to_line}, {"character", to}}}}},
          {"text", text}};
}

TEST(DocumentsTest, AppliesChangesInOrder) {
  struct Case {
    const char* what;
    std::string before;
    Json changes;
    Encoding encoding;
    std::string after;
  };
  const std::vector<Case> cases = {
      {"insert after an accent, UTF-16", "Núm @a;", Json::array({change(0, 3, 0, 3, "s")}),
       Encoding::kUtf16, "Núms @a;"},
      {"insert after an accent, UTF-8", "Núm @a;", Json::array({change(0, 4, 0, 4, "s")}),
       Encoding::kUtf8, "Núms @a;"},
      {"each change sees the one before", "abc",
       Json::array({change(0, 0, 0, 1, "xy"), change(0, 2, 0, 3, "")}), Encoding::kUtf16, "xyc"},
      {"across lines, CR LF", "uno\r\ndos\r\ntres", Json::array({change(0, 2, 2, 1, "-")}),
       Encoding::kUtf16, "un-res"},
      {"a whole new text", "viejo", Json::array({{{"text", "nuevo"}}}), Encoding::kUtf16, "nuevo"},
      {"beyond the end: appended", "a\nb", Json::array({change(7, 0, 9, 0, "!")}), Encoding::kUtf16,
       "a\nb!"},
  };
  for (const Case& c : cases) {
    std::string text = c.before;
    apply_changes(text, content_changes(c.changes), c.encoding);
    EXPECT_EQ(text, c.after) << c.what;
  }
}

TEST(DocumentsTest, ABadChangeLeavesTheTextAsItWas) {
  const std::vector<Json> bad = {
      Json::object(),
      Json::array({change(0, 0, 0, 1, "x"), {{"range", "no"}, {"text", "y"}}}),
      Json::array({change(0, 2, 0, 1, "x")}),  // ends before it starts
      Json::array({{{"range", {{"start", {{"line", -1}, {"character", 0}}}}}, {"text", ""}}}),
  };
  for (const Json& changes : bad) {
    std::string text = "abc";
    EXPECT_THROW(apply_changes(text, content_changes(changes), Encoding::kUtf16), ResponseError)
        << changes;
    EXPECT_EQ(text, "abc");
  }
}

// The changes applied as the protocol states them: one at a time, each on the whole text
// the one before left, its lines counted again.
// Nothing when a range ends before it starts in the text it meets.
std::optional<std::string> one_at_a_time(std::string text, const Json& changes, Encoding encoding) {
  for (const Json& change : changes) {
    const LineIndex lines(text);
    const Range range = range_from(change["range"]);
    const std::size_t from = lines.offset(text, range.start, encoding);
    const std::size_t to = lines.offset(text, range.end, encoding);
    if (to < from) return std::nullopt;
    text.replace(from, to - from, change["text"].get<std::string>());
  }
  return text;
}

TEST(DocumentsTest, ManyChangesInOneMessageAgreeWithOneAtATime) {
  // Texts and replacements with every kind of line end, CR and LF split across a change,
  // multi-byte and invalid UTF-8, and positions past a line's end or inside a character.
  const std::vector<std::string> pieces = {
      "a", "bc", "\n", "\r", "\r\n", "ñ", "\xF0\x9F\x98\x80", "\xC3", "\xA9", "", "xyz\n"};
  std::uint64_t seed = 12345;
  const auto next = [&seed](std::uint64_t bound) {
    seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<std::uint32_t>((seed >> 33) % bound);
  };
  const auto words = [&](std::size_t count) {
    std::string text;
    for (std::size_t i = 0; i < count; ++i) text += pieces[next(pieces.size())];
    return text;
  };
  for (int round = 0; round < 400; ++round) {
    const std::string text = words(next(60));
    const Encoding encoding = round % 2 == 0 ? Encoding::kUtf16 : Encoding::kUtf8;
    // In order from the last to the first (as VS Code sends a replace-all), from the first
    // to the last (as Neovim sends a substitution), or anywhere.
    const int order = round % 3;
    Json changes = Json::array();
    std::uint32_t line = order == 0 ? 20 : 0;
    for (int i = 0; i < 12; ++i) {
      if (order == 0) line = line > 0 ? line - next(3) % (line + 1) : 0;
      if (order == 1) line += next(3);
      if (order == 2) line = next(15);
      const std::uint32_t character = next(8);
      changes.push_back(
          change(line, character, line + next(2), character + next(5), words(next(4))));
    }
    const std::optional<std::string> expected = one_at_a_time(text, changes, encoding);
    std::string applied = text;
    if (!expected) {
      EXPECT_THROW(apply_changes(applied, content_changes(changes), encoding), ResponseError)
          << changes.dump();
      continue;
    }
    apply_changes(applied, content_changes(changes), encoding);
    EXPECT_EQ(applied, *expected) << "round " << round << ": " << changes.dump();
  }
}

TEST(DocumentsTest, EveryVersionIsANewGeneration) {
  DocumentStore store;
  const DocumentPtr first = store.open("file:///a", "/a", "folixa", 1, "a");
  const DocumentPtr second = store.change("file:///a", 2, {{std::nullopt, "b"}}, Encoding::kUtf16);
  ASSERT_TRUE(second);
  EXPECT_EQ(first->text, "a");  // the old version is untouched
  EXPECT_EQ(second->version, 2);
  EXPECT_LT(first->generation, second->generation);
  // Only the latest version's findings are published.
  const auto current = [&](std::uint64_t generation) {
    bool ran = false;
    store.while_current("file:///a", generation, [&] { ran = true; });
    return ran;
  };
  EXPECT_FALSE(current(first->generation));
  EXPECT_TRUE(current(second->generation));
  EXPECT_EQ(store.find_path("/a"), second);
  EXPECT_FALSE(store.change("file:///b", 1, {}, Encoding::kUtf16));
  store.close("file:///a");
  EXPECT_FALSE(store.find("file:///a"));
}

}  // namespace
}  // namespace folixa::lsp
