// File names in the rule that folixa-deps writes.
#include <gtest/gtest.h>

#include "driver/run.h"

namespace folixa {
namespace {

TEST(DepsRule, EscapesNamesAsMakeNeeds) {
  EXPECT_EQ(make_escaped("plain/name.html"), "plain/name.html");
  EXPECT_EQ(make_escaped("a b\tc"), "a\\ b\\\tc");
  EXPECT_EQ(make_escaped("$(x)#1"), "$$(x)\\#1");
}

}  // namespace
}  // namespace folixa
