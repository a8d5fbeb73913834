// File names in the rule that folixa-deps writes.
#include <gtest/gtest.h>

#include <string>

#include "driver/make_rule.h"

namespace folixa {
namespace {

TEST(DepsRule, EscapesNamesAsMakeNeeds) {
  const struct {
    std::string name;
    std::string prerequisite;
    std::string target;
  } cases[] = {
      {"plain/name.html", "plain/name.html", "plain/name.html"},
      {"a b", R"(a\ b)", R"(a\ b)"},
      {"$(x)#1", R"($$(x)\#1)", R"($$(x)\#1)"},
      {"a:b", R"(a\:b)", R"(a\:b)"},
      {"*?[x]", R"(\*\?\[x])", R"(\*\?\[x])"},
      // A pattern only in a target, order-only prerequisites only after the colon.
      {"50%.html", "50%.html", R"(50\%.html)"},
      {"a|b", R"(a\|b)", "a|b"},
      // A backslash is plain text unless an escaped byte follows it: then it is doubled.
      {R"(a\b)", R"(a\b)", R"(a\b)"},
      {R"(a\ b)", R"(a\\\ b)", R"(a\\\ b)"},
      {R"(x\\#)", R"(x\\\\\#)", R"(x\\\\\#)"},
      {R"(a\%)", R"(a\%)", R"(a\\\%)"},
      // Plain everywhere.
      {"p(1).html", "p(1).html", "p(1).html"},
      {"a]b", "a]b", "a]b"},
      {"x~y\r&'\"!,", "x~y\r&'\"!,", "x~y\r&'\"!,"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(make_escaped(c.name), c.prerequisite) << c.name;
    EXPECT_EQ(make_escaped(c.name, MakePlace::kPrerequisite), c.prerequisite) << c.name;
    EXPECT_EQ(make_escaped(c.name, MakePlace::kTarget), c.target) << c.name;
  }
}

TEST(DepsRule, TellsTheNamesMakeCannotHold) {
  for (const std::string name : {"a\nb", "a\tb", "a;>PWNED", "x=y", "~", "~/page.html", "~root",
                                 "back\\", "lib(member)", "(x)", ""}) {
    EXPECT_FALSE(make_can_hold(name)) << name;
  }
  for (const std::string name : {"a b", "a:b", "a%b", "x~", "p(1).html", "a(b", "\\x", "$", "#"}) {
    EXPECT_TRUE(make_can_hold(name)) << name;
  }
}

}  // namespace
}  // namespace folixa
