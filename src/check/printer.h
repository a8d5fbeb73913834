// Findings printed as compilers print them: FILE:LINE:COL: severity: text, then the line
// itself with a caret under the column, the format that editors and CI read.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "check/report.h"
#include "textio/byte_stream.h"

namespace folixa::check {

class CompilerFormat final : public FindingSink {
 public:
  explicit CompilerFormat(ByteSink& out) : out_(out) {}
  void take(const Finding& finding, const Report& report) override;
  void forget(FileId file) override;
  // Hands everything printed so far to the output.
  void flush();

 private:
  void print_place(Severity severity, Place place, std::string_view text, const Report& report);
  // Where each line of a file starts, worked out on its first finding.
  const std::vector<std::uint64_t>& line_starts(FileId file, std::string_view text);
  void put(std::string_view text);

  ByteSink& out_;
  std::unordered_map<FileId, std::vector<std::uint64_t>> line_starts_;
  std::string buffer_;
};

}  // namespace folixa::check
