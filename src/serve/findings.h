// The findings in a build's output: lines in the compiler format
//   FILE:LINE:COL: error|warning|note: TEXT
// each followed, when the tool echoes it, by the line it points into and a caret line under
// the column, written plainly (`texto @cabeza;` then `      ^`) or behind a gutter as GCC 9
// and later write them (`    3 | texto @cabeza;` then `      |       ^`), and by the lines
// of its fixes as GCC's -fdiagnostics-parseable-fixits writes them
// (`fix-it:"FILE":{LINE:COL-LINE:COL}:"TEXT"`). A note belongs to the error or warning before
// it. Everything else is the rest of the output.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace folixa::serve {

// A place of the output, with what it says and the line it echoes.
struct Said {
  std::string file;
  long line = 0;
  long col = 0;
  std::string severity;  // error, warning or note
  std::string text;
  std::string source;    // the echoed line, gutter taken off; empty when none was echoed
  std::string caret;     // the caret line under it, likewise
  long source_line = 0;  // the number its gutter showed; 0 without a gutter
};

// One edit of a fix: [line:col, end_line:end_col) in bytes, from 1, becomes `text`.
struct FixIt {
  std::string file;
  long line = 0;
  long col = 0;
  long end_line = 0;
  long end_col = 0;
  std::string text;
};

struct Finding : Said {
  std::vector<Said> notes;
  std::vector<FixIt> fixits;
};

struct BuildReport {
  // The errors and warnings, each once however many steps of the build said it, in the
  // order first said; a note that follows none stands on its own.
  std::vector<Finding> findings;
  std::string rest;  // every other line of the output, in order
  // The errors and warnings among them: what the build found, notes aside.
  [[nodiscard]] std::size_t counted() const;
};

BuildReport parse_build_output(std::string_view output);

// Whether a line of a build's output says nothing at all: make's "Nothing to be done for
// 'all'.", "'x' is up to date." and the "Entering directory" and "Leaving directory" of a
// make run from another (from any make, at any recursion level: "make[1]: "), ninja's "no
// work to do.".
bool says_nothing(std::string_view line);

// The longest unfinished line kept back until its end comes: a build that writes without
// line ends (a binary file, a progress bar) would otherwise hold the server's memory, and no
// finding or chatter is anywhere near this long.
inline constexpr std::size_t kLongestHeldLine = std::size_t{64} << 10U;

// Takes the complete lines out of `pending`, the output read so far, and hands back those
// that say something; an unfinished last line stays in `pending` until `ended`, or until it
// is longer than kLongestHeldLine, when it is handed back as it stands.
std::string lines_worth_showing(std::string& pending, bool ended);

}  // namespace folixa::serve
