// The patterns of the setting folixa.pages, matched as fnmatch(3) matches them with no flags,
// on every system: "*" and "?" match any bytes, "/" included; "[...]" a set of bytes ("[!...]"
// or "[^...]" its complement, ranges, classes such as "[:digit:]"); "\" takes the next byte as
// it is. A "[" that no "]" closes is itself.
#pragma once

#include <string_view>

namespace folixa::lsp {

bool glob_matches(std::string_view pattern, std::string_view text);

}  // namespace folixa::lsp
