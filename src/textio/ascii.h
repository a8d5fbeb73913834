// The header fields of the protocols the servers speak (HTTP/1.1, LSP's base protocol): their
// names compared without regard to ASCII case, their values without the blanks around them.
#pragma once

#include <algorithm>
#include <string_view>

namespace folixa {

inline char ascii_lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// Whether `text` is `lower` (written in lower case) in any case of its ASCII letters.
inline bool same_ignoring_case(std::string_view text, std::string_view lower) {
  return std::equal(text.begin(), text.end(), lower.begin(), lower.end(),
                    [](char a, char b) { return ascii_lower(a) == b; });
}

// `text` without the spaces and tabs around it, nor the CR that ends a line read up to its LF.
inline std::string_view trimmed_field(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) {
    text.remove_suffix(1);
  }
  return text;
}

}  // namespace folixa
