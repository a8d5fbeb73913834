// A page sent from its file in blocks is the page inject_client() makes of it in memory.
#include "serve/page_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "serve/content.h"

namespace folixa::serve {
namespace {

BlockReader reader_of(const std::string& file, std::size_t most = 100000) {
  return [&file, most](std::uint64_t offset, char* buffer, std::size_t size) -> std::ptrdiff_t {
    if (offset >= file.size()) return 0;
    const std::size_t count =
        std::min({size, most, file.size() - static_cast<std::size_t>(offset)});
    std::memcpy(buffer, file.data() + offset, count);
    return static_cast<std::ptrdiff_t>(count);
  };
}

// The page as sent, read in blocks of `block` bytes.
std::string sent(const std::string& file, std::size_t block, std::size_t most) {
  const BlockReader read = reader_of(file, most);
  const std::optional<PageLayout> layout = lay_out_page(file.size(), read);
  if (!layout) return "unreadable";
  std::string out;
  std::vector<char> buffer(block);
  while (out.size() < layout->sent_size()) {
    const std::ptrdiff_t got = read_sent_page(*layout, read, out.size(), buffer.data(), block);
    if (got <= 0) return "cut at " + std::to_string(out.size());
    out.append(buffer.data(), static_cast<std::size_t>(got));
  }
  return out;
}

TEST(PageFile, SentInBlocksAsInjectedInMemory) {
  constexpr std::size_t kBlock = 65536;
  std::vector<std::string> pages = {
      "", "<p>sin cuerpo", "<body>x</body></html>", "</BODY></body><p>", "</bod", "</body"};
  // A "</body" across each block boundary of the backward search, and one far from the end.
  for (const std::size_t split : {std::size_t{1}, std::size_t{3}, std::size_t{5}}) {
    std::string page(3 * kBlock, 'a');
    page.replace(page.size() - kBlock - split, 6, "</Body");
    pages.push_back(page);
  }
  std::string early(5 * kBlock, 'b');
  early.replace(10, 7, "</body>");
  pages.push_back(early);
  for (const std::string& page : pages) {
    for (const std::size_t block : {std::size_t{1}, std::size_t{7}, std::size_t{65536}}) {
      if (block == 1 && page.size() > 1000) continue;
      // A file that gives fewer bytes than asked at a time is read all the same.
      EXPECT_EQ(sent(page, block, 4099), inject_client(page)) << page.size() << " " << block;
    }
  }
}

TEST(PageFile, AFileCutShortEndsTheSending) {
  const std::string page = "<body>" + std::string(100000, 'x') + "</body>";
  const std::optional<PageLayout> layout = lay_out_page(page.size(), reader_of(page));
  ASSERT_TRUE(layout.has_value());
  const std::string cut = page.substr(0, 50000);
  std::vector<char> buffer(1000);
  EXPECT_EQ(read_sent_page(*layout, reader_of(cut), 60000, buffer.data(), buffer.size()), -1);
  EXPECT_FALSE(lay_out_page(page.size(), reader_of(cut)).has_value());
}

}  // namespace
}  // namespace folixa::serve
