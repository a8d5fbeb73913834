// Findings printed as GCC prints them: FILE:LINE:COL: severity: text, then the line itself
// after a gutter with its number and a caret under the column after an empty gutter,
//     3 | texto @cabeza;
//       |       ^
// the format that editors, CI annotations and people read.
#pragma once

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>

#include "check/positions.h"
#include "check/report.h"
#include "textio/byte_stream.h"

namespace folixa::check {

struct PrintOptions {
  ColumnUnit columns = ColumnUnit::kDisplay;
  bool show_line = true;  // the line and the caret under each place
  // After a finding, each edit of its fixes as GCC's -fdiagnostics-parseable-fixits writes
  // it: fix-it:"FILE":{LINE:COL-LINE:COL}:"TEXT", a half-open range with byte columns.
  bool parseable_fixits = false;
};

// The output refused what was printed: the check cannot go on.
class OutputFailed : public std::runtime_error {
 public:
  OutputFailed() : std::runtime_error("output refused") {}
};

class CompilerFormat final : public FindingSink {
 public:
  explicit CompilerFormat(ByteSink& out, PrintOptions options = {})
      : out_(out), options_(options) {}
  void take(const Finding& finding, const Report& report) override;
  void forget(FileId file) override;
  // Hands everything printed so far to the output; throws OutputFailed when it is refused.
  void flush();

 private:
  void print_place(Severity severity, Place place, std::string_view text, const Report& report);
  void print_fixits(const Finding& finding, const Report& report);
  // The locator of `file`, made on first need; null when the file has no text.
  LineLocator* locator(FileId file, const Report& report);
  void put(std::string_view text);

  ByteSink& out_;
  PrintOptions options_;
  std::unordered_map<FileId, std::unique_ptr<LineLocator>> locators_;
  std::string buffer_;
};

}  // namespace folixa::check
