/*
 * Sends a page with the tag inserted without ever building the combined text. lay_out_page() fixes
 * the tag's place once; read_sent_page() then maps each offset of the longer, sent page to file
 * bytes before the tag, to the tag itself or to file bytes after it. A layout holds only for the
 * file and size it was made from.
 */
#include "serve/page_file.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string_view>

#include "serve/content.h"
#include "textio/ascii.h"

namespace folixa::serve {
namespace {

constexpr std::string_view kBodyEnd = "</body";
constexpr std::size_t kBlock = std::size_t{64} << 10U;

// Compares six bytes, so the caller must leave that many readable from `bytes`.
bool body_end_at(const char* bytes) {
  return same_ignoring_case(std::string_view(bytes, kBodyEnd.size()), kBodyEnd);
}

// Reads exactly `size` bytes at `offset`; false when the file gives fewer.
bool read_exactly(const BlockReader& read, std::uint64_t offset, char* buffer, std::size_t size) {
  while (size > 0) {
    const std::ptrdiff_t got = read(offset, buffer, size);
    if (got <= 0) return false;
    offset += static_cast<std::uint64_t>(got);
    buffer += got;
    size -= static_cast<std::size_t>(got);
  }
  return true;
}

}  // namespace

std::uint64_t PageLayout::sent_size() const {
  return size + kClientTag.size();
}

std::optional<PageLayout> lay_out_page(std::uint64_t size, const BlockReader& read) {
  // Each block read keeps the start of the one after it, so that a "</body" across two
  // blocks is found.
  std::array<char, kBlock + 8> block{};
  std::uint64_t end = size;
  while (end > 0) {
    const std::uint64_t begin = end > kBlock ? end - kBlock : 0;
    // Five bytes past `end` are read again, one less than "</body" has. In a page of 100000 bytes
    // the first block is 34464 to 100000, the second 0 to 34469.
    const std::uint64_t stop = std::min<std::uint64_t>(size, end + kBodyEnd.size() - 1);
    const auto length = static_cast<std::size_t>(stop - begin);
    if (!read_exactly(read, begin, block.data(), length)) return std::nullopt;
    // Backwards, so that the first match is the last in the file; `at` is where a match would end,
    // which keeps the subtraction from going below zero.
    for (std::size_t at = length; at >= kBodyEnd.size(); --at) {
      const std::size_t candidate = at - kBodyEnd.size();
      if (body_end_at(block.data() + candidate)) return PageLayout{size, begin + candidate};
    }
    end = begin;
  }
  return PageLayout{size, size};
}

std::ptrdiff_t read_sent_page(const PageLayout& page, const BlockReader& read, std::uint64_t offset,
                              char* buffer, std::size_t size) {
  const std::uint64_t tag_end = page.tag_at + kClientTag.size();
  if (offset >= page.sent_size() || size == 0) return 0;
  if (offset >= page.tag_at && offset < tag_end) {
    const auto from = static_cast<std::size_t>(offset - page.tag_at);
    const std::size_t count = std::min(size, kClientTag.size() - from);
    std::memcpy(buffer, kClientTag.data() + from, count);
    return static_cast<std::ptrdiff_t>(count);
  }
  const bool before = offset < page.tag_at;
  const std::uint64_t file_offset = before ? offset : offset - kClientTag.size();
  // A read stops at the tag or at the file's end, so it may give less than asked; the next call
  // goes on from there.
  const std::uint64_t file_stop = before ? page.tag_at : page.size;
  const auto count =
      static_cast<std::size_t>(std::min<std::uint64_t>(size, file_stop - file_offset));
  const std::ptrdiff_t got = read(file_offset, buffer, count);
  // `count` is above zero here, so reading nothing means the file is shorter than laid out;
  // returning 0 would look like the end of the page.
  return got <= 0 ? -1 : got;
}

}  // namespace folixa::serve
