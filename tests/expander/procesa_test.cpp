// The scanner's syntax, with no macros defined and no parameters.
#include <gtest/gtest.h>

#include <string>

#include "support/in_memory.h"

namespace folixa {
namespace {

using namespace std::string_literals;
using test_support::expand;

const std::string kMalformed = "El fichero origen es err\xA2neo.";

struct ScanCase {
  std::string source;
  std::string output;
  int malformed;  // how many malformed-invocation reports
};

// Names the case by its input in test listings.
void PrintTo(const ScanCase& c, std::ostream* os) {
  *os << ::testing::PrintToString(c.source);
}

class Scanner : public ::testing::TestWithParam<ScanCase> {};

TEST_P(Scanner, CopiesEchoesAndReports) {
  const auto result = expand("", GetParam().source);
  EXPECT_FALSE(result.stopped);
  EXPECT_EQ(result.output, test_support::dos(GetParam().output));
  std::string reports;
  for (int i = 0; i < GetParam().malformed; ++i) reports += kMalformed;
  EXPECT_EQ(result.console, reports);
}

INSTANTIATE_TEST_SUITE_P(
    Syntax, Scanner,
    ::testing::Values(
        ScanCase{"abc", "abc", 0}, ScanCase{"", "", 0}, ScanCase{"a@@b", "a@b", 0},
        ScanCase{"@@@", "@", 1}, ScanCase{"@nada;", "@nada;", 0},
        ScanCase{"@nada{x,y}", "@nada;", 0}, ScanCase{"@a;b;", "@a;b;", 0}, ScanCase{"@;", "@;", 0},
        ScanCase{"@{a}", "@;", 0}, ScanCase{"@nada{x};", "@nada;;", 0},
        // The five bytes that break a name are consumed with it.
        ScanCase{"@nada x", "x", 1}, ScanCase{"@nada.x", "x", 1}, ScanCase{"@nada:x", "x", 1},
        ScanCase{"@nada\nx", "x", 1}, ScanCase{"@ab\0cd"s, "cd", 1}, ScanCase{"ab@", "ab", 1},
        ScanCase{"@abc", "", 1},
        // Everything else belongs to the name, CR, tabs and high bytes included.
        ScanCase{"@a\tb\r\x80\"},@;", "@a\tb\r\x80\"},@;", 0},
        // The first "}" closes a list, inside quotes too.
        ScanCase{"@x{\"a}b\"}", "@x;b\"}", 0},
        // An unclosed list is malformed; the scan resumes right after the "{".
        ScanCase{"a@x{", "a", 1}, ScanCase{"@x{a,b@@c", "a,b@c", 1},
        ScanCase{"@x{\"un, dos\nfin", "\"un, dos\nfin", 1}, ScanCase{"@x{@y;", "@y;", 1}));

TEST(Scanner, NamesStopAt99Characters) {
  const std::string name99(99, 'n');
  const std::string name100(100, 'n');
  auto result = expand("", "@" + name99 + ";");
  EXPECT_EQ(result.output, "@" + name99 + ";");
  EXPECT_EQ(result.console, "");

  // The 100th character ends the name, malformed; what follows is scanned as text.
  result = expand("", "@" + name100 + ";x");
  EXPECT_EQ(result.output, ";x");
  EXPECT_EQ(result.console, kMalformed);
  result = expand("", "@" + name100 + "@@");
  EXPECT_EQ(result.output, "@");
  EXPECT_EQ(result.console, kMalformed);
}

// Plain text is searched for "@" 64 KiB at a time: invocations across that boundary hold.
TEST(Scanner, InvocationsAcrossTheSearchWindow) {
  for (std::size_t before = 65530; before <= 65540; ++before) {
    const std::string filler(before, 'x');
    const auto result = expand("@macro hola\nHOLA\n@end macro\n", filler + "@@@hola;" + filler);
    EXPECT_EQ(result.output, filler + "@HOLA" + filler) << before;
    EXPECT_EQ(result.console, "") << before;
  }
}

TEST(Scanner, LongTextsAreCopiedWhole) {
  std::string text;
  for (int i = 0; i < 20000; ++i) text += "line " + std::to_string(i) + " a@@b\n";
  std::string expected = text;
  for (std::size_t at = expected.find("@@"); at != std::string::npos;
       at = expected.find("@@", at + 1)) {
    expected.erase(at, 1);
  }
  const auto result = expand("", text);
  EXPECT_EQ(result.output, test_support::dos(expected));
}

}  // namespace
}  // namespace folixa
