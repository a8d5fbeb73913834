// Which part of a file a Range field selects, as HTTP/1.1 says.
#include "serve/ranges.h"

#include <gtest/gtest.h>

#include <string>

namespace folixa::serve {
namespace {

using Kind = RangeAnswer::Kind;

TEST(SelectRange, Table) {
  struct Case {
    std::string field;
    std::uint64_t size;
    Kind kind;
    ByteRange part;
  };
  const Case cases[] = {
      {"bytes=10-19", 200000, Kind::kPart, {10, 19}},
      {"bytes=199990-", 200000, Kind::kPart, {199990, 199999}},
      {"bytes=-10", 200000, Kind::kPart, {199990, 199999}},
      {"bytes=5-999999", 200000, Kind::kPart, {5, 199999}},  // the end cut to the file's
      {"bytes=0-9, 5-19", 200000, Kind::kPart, {0, 19}},     // overlapping: merged
      {"bytes=20-29,10-19", 200000, Kind::kPart, {10, 29}},  // touching, out of order
      {"Bytes = 1-2", 100, Kind::kWhole, {}},                // no such unit spelling
      {"BYTES=1-2", 100, Kind::kPart, {1, 2}},               // the unit in any case
      {"bytes=999999-", 200000, Kind::kUnsatisfiable, {}},   // past the end
      {"bytes=200000-200001", 200000, Kind::kUnsatisfiable, {}},
      {"bytes=-0", 200000, Kind::kUnsatisfiable, {}},
      {"bytes=0-", 0, Kind::kUnsatisfiable, {}},               // nothing in an empty file
      {"bytes=999999-,10-19", 200000, Kind::kPart, {10, 19}},  // the satisfiable one alone
      {"bytes=0-9,20-29", 200000, Kind::kWhole, {}},           // two pieces: the whole file
      {"bytes=0-199999", 200000, Kind::kWhole, {}},            // all of it: the whole file
      {"bytes=19-10", 200000, Kind::kWhole, {}},               // malformed: ignored
      {"bytes=a-b", 200000, Kind::kWhole, {}},
      {"bytes=", 200000, Kind::kWhole, {}},
      {"items=0-5", 200000, Kind::kWhole, {}},                     // another unit: ignored
      {"bytes=0-99999999999999999999", 200000, Kind::kWhole, {}},  // past 2^64
      {"bytes=1-2,,3-4", 100, Kind::kPart, {1, 4}},                // empty list elements
  };
  for (const Case& c : cases) {
    const RangeAnswer answer = select_range(c.field, c.size);
    EXPECT_EQ(answer.kind, c.kind) << c.field;
    if (c.kind == Kind::kPart) {
      EXPECT_EQ(answer.part, c.part) << c.field;
    }
  }
}

TEST(SelectRange, MoreRangesThanTheBoundAreIgnored) {
  std::string field = "bytes=0-199999";
  for (std::size_t i = 1; i < 300; ++i) field += ",0-199999";
  EXPECT_EQ(select_range(field, 200000).kind, Kind::kWhole);
  std::string bounded = "bytes=0-9";
  for (std::size_t i = 1; i < kMostRanges; ++i) bounded += ",0-9";
  EXPECT_EQ(select_range(bounded, 200000).kind, Kind::kPart);
  EXPECT_EQ(select_range(bounded + ",0-9", 200000).kind, Kind::kWhole);
}

}  // namespace
}  // namespace folixa::serve
