// Shared by the fuzz targets: what must hold on every input.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace folixa::fuzz {

// A broken property is a finding: stop loudly so the fuzzer keeps the input.
inline void require(bool holds, const char* property) {
  if (!holds) {
    std::fprintf(stderr, "property failed: %s\n", property);
    std::abort();
  }
}

// `text` as a text stream writes it: every LF as CR LF.
inline std::string as_written(std::string_view text) {
  std::string written;
  written.reserve(text.size());
  for (const char byte : text) {
    if (byte == '\n') written += '\r';
    written += byte;
  }
  return written;
}

}  // namespace folixa::fuzz
