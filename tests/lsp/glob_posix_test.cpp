// The glob matcher against the C library's fnmatch(3) itself, on every combination of a set
// of pattern and text pieces.
#include <fnmatch.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lsp/glob.h"

namespace folixa::lsp {
namespace {

TEST(Glob, AgreesWithFnmatch) {
  const std::vector<std::string> pieces = {"*",     "?",   "a",   "/", "[ab]", "[!a]",
                                           "[a-z]", "\\*", "[]]", "[", ".",    "[[:alpha:]]"};
  const std::vector<std::string> texts = {"",   "a",   "b",   "/",  "*",  "]",     "[",   ".",
                                          "ab", "a/b", "ba.", "a*", "[a", "x/y/z", "aaa", "z"};
  std::vector<std::string> patterns = {""};
  for (int length = 0; length < 3; ++length) {
    std::vector<std::string> longer;
    for (const std::string& pattern : patterns) {
      for (const std::string& piece : pieces) longer.push_back(pattern + piece);
    }
    patterns.insert(patterns.end(), longer.begin(), longer.end());
  }
  for (const std::string& pattern : patterns) {
    for (const std::string& text : texts) {
      EXPECT_EQ(glob_matches(pattern, text), fnmatch(pattern.c_str(), text.c_str(), 0) == 0)
          << "'" << pattern << "' '" << text << "'";
    }
  }
}

}  // namespace
}  // namespace folixa::lsp
