// folixa.pages's patterns, matched as fnmatch(3) matches them, on every system.
#include "lsp/glob.h"

#include <gtest/gtest.h>

#include <string_view>

namespace folixa::lsp {
namespace {

// Runs a table of pattern and text pairs through glob_matches and compares each answer with one
// written by hand, so no call to the C library's fnmatch is needed.
TEST(Glob, MatchesAsFnmatchWithNoFlags) {
  struct Case {
    std::string_view pattern;
    std::string_view text;
    // True only when the pattern uses up the whole text: "*.txt" fails on "a.txt.bak" because
    // ".bak" is left over.
    bool matches;
  };
  // A "]" placed first in a set, or right after "!", is a member and doesn't close it. The row of
  // repeated "*a" has no "b" to find, so naive backtracking would try a great many splits before
  // failing.
  const Case cases[] = {
      {"*.txt", "a.txt", true},
      {"*.txt", "paginas/a.txt", true},  // "*" matches "/" too
      {"*.txt", "a.txt.bak", false},
      {"paginas/*.txt", "paginas/sub/a.txt", true},
      {"paginas/*.txt", "otras/a.txt", false},
      {"?.txt", "a.txt", true},
      {"?.txt", "ab.txt", false},
      {"*", "", true},
      {"", "", true},
      {"", "a", false},
      {"[abc].txt", "b.txt", true},
      {"[!abc].txt", "b.txt", false},
      {"[^abc].txt", "d.txt", true},
      {"[a-c]*", "casa", true},
      {"[a-c]*", "dado", false},
      {"[]a]", "]", true},
      {"[!]]", "]", false},
      {"[[:digit:]]*.txt", "7dias.txt", true},
      {"[[:digit:]]*.txt", "dias.txt", false},
      {"[a-", "[a-", true},  // no "]": the "[" is itself
      {"\\*.txt", "*.txt", true},
      {"\\*.txt", "a.txt", false},
      {"a*b*c", "a-b-b-c", true},
      {"a*b*c", "a-b-b-d", false},
      {"*a*a*a*a*b", "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", false},
      {"caf\xC3\xA9.txt", "caf\xC3\xA9.txt", true},
      {"caf?.txt", "caf\xC3\xA9.txt", false},  // bytes, as in the C locale
  };
  for (const Case& c : cases) {
    // EXPECT_EQ lets later rows run after a mismatch, and the streamed pattern and text tell which
    // row failed.
    EXPECT_EQ(glob_matches(c.pattern, c.text), c.matches) << c.pattern << " " << c.text;
  }
}

}  // namespace
}  // namespace folixa::lsp
