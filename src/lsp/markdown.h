// The Markdown that hover and signature help show.
#pragma once

#include <string>
#include <string_view>

namespace folixa::lsp {

// `text` as a fenced code block that no run of backquotes in it closes, in UTF-8.
std::string fenced(std::string_view text);

}  // namespace folixa::lsp
