// The loaded macro file as every check sees it: its macros, where each definition stands,
// its text as read (which findings point into) and the id the report knows it by.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "check/report.h"
#include "macros/loader.h"
#include "macros/macro.h"

namespace folixa::check {

struct MacroSource {
  const ListaMacros& lista;
  const std::vector<MacroPlace>& places;
  std::string_view text;
  FileId file;

  [[nodiscard]] Place place(std::uint64_t offset) const { return {file, offset}; }
  [[nodiscard]] Place range(std::uint64_t begin, std::uint64_t end) const {
    return {file, begin, end};
  }
  // The line piece that starts at `offset`, without its newline.
  [[nodiscard]] Place line_at(std::uint64_t offset) const {
    return range(offset, offset + piece_text_at(text, offset).size());
  }
};

}  // namespace folixa::check
