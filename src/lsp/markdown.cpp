/*
 * Wraps text in a Markdown code block, sizing the fence from the longest run of backquotes found
 * in the text.
 */
#include "lsp/markdown.h"

#include <algorithm>

#include "lsp/positions.h"

namespace folixa::lsp {

std::string fenced(std::string_view text) {
  std::size_t longest = 0;
  std::size_t run = 0;
  for (const char byte : text) {
    run = byte == '`' ? run + 1 : 0;
    longest = std::max(longest, run);
  }
  // A longest run of 4 gives a fence of 5; runs of 0 to 2 give 3, the shortest Markdown accepts.
  const std::string fence(std::max<std::size_t>(3, longest + 1), '`');
  std::string shown = to_utf8(text);
  // The closing fence must start its own line. Empty text gets no newline, so the block stays
  // empty.
  if (!shown.empty() && shown.back() != '\n') shown.push_back('\n');
  return fence + "\n" + shown + fence + "\n";
}

}  // namespace folixa::lsp
