#include "serve/ranges.h"

#include <algorithm>
#include <charconv>
#include <vector>

#include "textio/ascii.h"

namespace folixa::serve {
namespace {

// A run of decimal digits, or nothing (empty, other bytes, or past 2^64).
std::optional<std::uint64_t> number(std::string_view digits) {
  if (digits.empty()) return std::nullopt;
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return value;
}

// One range of the field: "first-last", "first-" or "-suffix". `satisfiable` is false for
// a well-formed range that selects nothing of the file.
struct AskedRange {
  bool well_formed = false;
  bool satisfiable = false;
  ByteRange range;
};

AskedRange read_asked_range(std::string_view text, std::uint64_t size) {
  const std::size_t dash = text.find('-');
  if (dash == std::string_view::npos) return {};
  const std::string_view before = trimmed_field(text.substr(0, dash));
  const std::string_view after = trimmed_field(text.substr(dash + 1));
  if (before.empty()) {
    const std::optional<std::uint64_t> suffix = number(after);
    if (!suffix) return {};
    if (*suffix == 0 || size == 0) return {true, false, {}};
    return {true, true, {size - std::min(*suffix, size), size - 1}};
  }
  const std::optional<std::uint64_t> first = number(before);
  if (!first) return {};
  std::uint64_t last = UINT64_MAX;
  if (!after.empty()) {
    const std::optional<std::uint64_t> given = number(after);
    if (!given || *given < *first) return {};
    last = *given;
  }
  if (*first >= size) return {true, false, {}};
  return {true, true, {*first, std::min(last, size - 1)}};
}

}  // namespace

RangeAnswer select_range(std::string_view field, std::uint64_t size) {
  field = trimmed_field(field);
  constexpr std::string_view kUnit = "bytes=";
  if (!same_ignoring_case(field.substr(0, kUnit.size()), kUnit)) return {};
  field.remove_prefix(kUnit.size());
  std::vector<ByteRange> ranges;
  std::size_t count = 0;
  while (true) {
    const std::size_t comma = field.find(',');
    const std::string_view item = trimmed_field(field.substr(0, comma));
    // Empty list elements are allowed by the list syntax, and skipped.
    if (!item.empty()) {
      if (++count > kMostRanges) return {};
      const AskedRange asked = read_asked_range(item, size);
      if (!asked.well_formed) return {};
      if (asked.satisfiable) ranges.push_back(asked.range);
    }
    if (comma == std::string_view::npos) break;
    field.remove_prefix(comma + 1);
  }
  if (count == 0) return {};
  if (ranges.empty()) return {RangeAnswer::Kind::kUnsatisfiable, {}};
  std::sort(ranges.begin(), ranges.end(),
            [](const ByteRange& a, const ByteRange& b) { return a.first < b.first; });
  ByteRange merged = ranges.front();
  for (const ByteRange& range : ranges) {
    // Apart from the one before it: the file goes out in more than one piece, which the
    // server does not send as parts; it sends the whole file.
    if (range.first > merged.last + 1) return {};
    merged.last = std::max(merged.last, range.last);
  }
  if (merged.first == 0 && merged.last == size - 1) return {};
  return {RangeAnswer::Kind::kPart, merged};
}

}  // namespace folixa::serve
