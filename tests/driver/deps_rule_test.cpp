// File names in the rule that folixa-deps writes.
#include <gtest/gtest.h>

#include <string>

#include "driver/make_rule.h"
#include "textio/paths.h"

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
      {"x~y&'\"!,", "x~y&'\"!,", "x~y&'\"!,"},
      // Blanks that no backslash hides: "./" in front, which make drops.
      {"x\ry", "./x\ry", "./x\ry"},
      {"\vdefine", "./\vdefine", "./\vdefine"},
      {"define\fx", "./define\fx", "./define\fx"},
      {"/abs\v", "/abs\v", "/abs\v"},
      // A directive's word: after a colon, "define" would start a variable.
      {"define", "./define", "./define"},
      {"define.html", "define.html", "define.html"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(make_escaped(c.name), c.prerequisite) << c.name;
    EXPECT_EQ(make_escaped(c.name, MakePlace::kPrerequisite), c.prerequisite) << c.name;
    EXPECT_EQ(make_escaped(c.name, MakePlace::kTarget), c.target) << c.name;
  }
}

// On Windows make reads a drive's colon and backslashes between names as part of the name.
TEST(DepsRule, DriveLettersAreSpeltAsMakeOnWindowsReadsThem) {
  if (!kWindowsPaths) {
    EXPECT_EQ(make_escaped("C:/sitio/a.txt"), R"(C\:/sitio/a.txt)");
    return;
  }
  EXPECT_EQ(make_escaped("C:/sitio/a b.txt"), R"(C:/sitio/a\ b.txt)");
  EXPECT_EQ(make_escaped(R"(c:\sitio\paginas\a.txt)"), R"(c:\sitio\paginas\a.txt)");
  EXPECT_EQ(make_escaped("C:/x:y", MakePlace::kTarget), R"(C:/x\:y)");
  EXPECT_EQ(make_escaped("C:define"), R"(C\:define)");
}

TEST(DepsRule, TellsTheNamesMakeCannotHold) {
  for (const MakePlace place : {MakePlace::kTarget, MakePlace::kPrerequisite}) {
    for (const std::string name : {"a\nb", "a\tb", "a;>PWNED", "x=y", "~", "~/page.html", "~root",
                                   "back\\", "lib(member)", "(x)", ""}) {
      EXPECT_FALSE(make_can_hold(name, place)) << name;
    }
    for (const std::string name :
         {"a b", "a:b", "a%b", "x~", "p(1).html", "a(b", "\\x", "$", "#", "a&", "-x", ".phony"}) {
      EXPECT_TRUE(make_can_hold(name, place)) << name;
    }
  }
  // Targets that make obeys, and prerequisites that it looks up as libraries.
  for (const std::string name : {".PHONY", ".SILENT", ".IGNORE", ".SECONDEXPANSION", ".POSIX"}) {
    EXPECT_FALSE(make_can_hold(name, MakePlace::kTarget)) << name;
    EXPECT_FALSE(make_can_hold(name, MakePlace::kPrerequisite)) << name;
  }
  EXPECT_FALSE(make_can_hold("-lm", MakePlace::kPrerequisite));
  EXPECT_TRUE(make_can_hold("-lm", MakePlace::kTarget));
}

// Where make would read a name's end as syntax or strip it, the line says so apart.
TEST(DepsRule, KeepsTheEndsOfNamesApartFromMakeSyntax) {
  EXPECT_EQ(make_rule("a&", {"in", "m"}, {}), "a& : in m\n");
  EXPECT_EQ(make_rule("out", {"in", "m "}, {}), "out: in m\\  |\n");
  EXPECT_EQ(make_rule("out", {"in", "m"}, {"g&", "f\r"}), "out: in m g& ./f\r |\ng& :\n./f\r:\n");
  EXPECT_EQ(make_rule("out", {"in ", "m"}, {}), "out: in\\  m\n");
}

}  // namespace
}  // namespace folixa
