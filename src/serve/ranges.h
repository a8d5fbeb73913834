// Byte ranges of a file, as HTTP/1.1 asks for them (RFC 9110, section 14): which part of a
// file a request's Range header field selects.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace folixa::serve {

// More ranges than this in one field are not worth the parts: the field is ignored and the
// whole file sent, as the protocol allows, so that no request makes the server repeat a
// file hundreds of times.
inline constexpr std::size_t kMostRanges = 16;

// The bytes [first, last] of a file.
struct ByteRange {
  std::uint64_t first = 0;
  std::uint64_t last = 0;
  friend bool operator==(const ByteRange&, const ByteRange&) = default;
};

struct RangeAnswer {
  enum class Kind {
    kWhole,          // send the whole file (no field, a field to ignore, or ranges that
                     // cover it only in several pieces)
    kPart,           // send `part` alone, 206
    kUnsatisfiable,  // no range lies inside the file: 416
  };
  Kind kind = Kind::kWhole;
  ByteRange part;
};

// What the Range field `field` asks of a file of `size` bytes. Ranges that overlap or touch
// are merged first; a field that is not a list of byte ranges, or holds more than
// kMostRanges of them, is ignored.
RangeAnswer select_range(std::string_view field, std::uint64_t size);

}  // namespace folixa::serve
