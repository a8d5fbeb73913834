// The findings in a build's output: lines in the compiler format
//   FILE:LINE:COL: error|warning|note: TEXT
// each followed, when the tool echoes it, by the line it points into and a caret line under
// the column, written plainly (`texto @cabeza;` then `      ^`) or behind a gutter as GCC 9
// and later write them (`    3 | texto @cabeza;` then `      |       ^`). Everything else is
// the rest of the output.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace folixa::serve {

struct Finding {
  std::string file;
  long line = 0;
  long col = 0;
  std::string severity;  // error, warning or note
  std::string text;
  std::string source;  // the echoed line, gutter taken off; empty when none was echoed
  std::string caret;   // the caret line under it, likewise
};

struct BuildReport {
  std::vector<Finding> findings;
  std::string rest;  // every other line of the output, in order
};

BuildReport parse_build_output(std::string_view output);

// Whether a line of a build's output says nothing at all: make's "Nothing to be done for
// 'all'.", "'x' is up to date." and the "Entering directory" and "Leaving directory" of a
// make run from another (from any make, at any recursion level: "make[1]: "), ninja's "no
// work to do.".
bool says_nothing(std::string_view line);

// Takes the complete lines out of `pending`, the output read so far, and hands back those
// that say something; an unfinished last line stays in `pending` until `ended`.
std::string lines_worth_showing(std::string& pending, bool ended);

}  // namespace folixa::serve
