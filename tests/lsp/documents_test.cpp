// Open documents: incremental changes applied in order, in either encoding, and versions.
#include "lsp/documents.h"

#include <gtest/gtest.h>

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
