// A page sent from its file in blocks, never held whole: the reload script's tag goes
// before its last "</body" (in any case), or at its end when it has none, as
// inject_client() puts it into a page held in memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>

namespace folixa::serve {

// Reads up to `size` bytes of the file at `offset` into `buffer`: how many, 0 at its end, or
// -1 on an error.
using BlockReader =
    std::function<std::ptrdiff_t(std::uint64_t offset, char* buffer, std::size_t size)>;

// A page of `size` bytes with the tag at `tag_at`.
struct PageLayout {
  std::uint64_t size = 0;
  std::uint64_t tag_at = 0;
  [[nodiscard]] std::uint64_t sent_size() const;
};

// Where the tag goes in a page of `size` bytes, found by reading it backwards one block at a
// time; nothing when it cannot be read.
std::optional<PageLayout> lay_out_page(std::uint64_t size, const BlockReader& read);

// Up to `size` bytes of the page as it is sent (the tag in its place), from `offset` of
// that: how many, or -1 when the file cannot be read or has been cut short.
std::ptrdiff_t read_sent_page(const PageLayout& page, const BlockReader& read, std::uint64_t offset,
                              char* buffer, std::size_t size);

}  // namespace folixa::serve
