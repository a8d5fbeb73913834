// Findings and how they are printed: FILE:LINE:COL: severity: text, then the line itself
// with a caret under the column, the format that compilers use and editors and CI read.
// Places are byte offsets in a file's text as read; the line and column are worked out only
// when a finding is printed.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "textio/byte_stream.h"

namespace folixa::check {

enum class Severity : std::uint8_t { kError, kWarning, kNote };

using FileId = std::uint32_t;

struct Place {
  FileId file = 0;
  std::uint64_t offset = 0;
};

struct Note {
  Place place;
  std::string text;
};

// What a finding is about. A place is reported once for each rule, however often the text
// around it is expanded.
enum class Rule : std::uint8_t {
  kMacroFile,
  kDefinition,
  kMalformed,
  kUnknownName,
  kReference,
  kValueInvocation,
  kInclude,
  kIncludeValues,
  kCount,
  kRecursion,
  kNesting,
  kSize,
};

struct Finding {
  Severity severity = Severity::kError;
  Place place;
  std::string text;
  std::vector<Note> notes;
  Rule rule = Rule::kDefinition;
};

// Bytes from the files made fit for a UTF-8 terminal: valid UTF-8 passes, control bytes
// become \xNN, and any other byte from 0x80 up is taken as Latin-1.
std::string printable(std::string_view bytes);

class Report {
 public:
  Report(ByteSink& out, bool warnings_are_errors)
      : out_(out), warnings_are_errors_(warnings_are_errors) {}

  // Registers a file under the name given on the command line. `text` is the file as read
  // and must stay alive while findings in it are printed; a file that could not be read
  // has no text, and its findings show no line.
  FileId add_file(std::string name, std::string_view text, bool has_text = true);

  // The file's text is about to go: findings printed in it from now on show no line.
  void forget_text(FileId file);

  // True the first time `place` is claimed for `rule`.
  bool first_time(Place place, Rule rule);

  // Prints the finding and its notes at once, unless its place was reported already for
  // the same rule.
  void print(const Finding& finding);
  void flush();

  [[nodiscard]] std::size_t errors() const { return errors_; }
  [[nodiscard]] std::size_t warnings() const { return warnings_; }
  // Whether the check has failed: an error, or with -Werror also a warning.
  [[nodiscard]] bool failed() const {
    return errors_ > 0 || (warnings_are_errors_ && warnings_ > 0);
  }

 private:
  struct File {
    std::string name;
    std::string_view text;
    bool has_text = true;
    std::vector<std::uint64_t> line_starts;  // built on the first finding in the file
  };
  struct ClaimHash {
    std::size_t operator()(const std::pair<std::uint64_t, std::uint64_t>& claim) const {
      return std::hash<std::uint64_t>()(claim.first * 0x9E3779B97F4A7C15ULL ^ claim.second);
    }
  };

  void print_place(Severity severity, Place place, std::string_view text);
  void put(std::string_view text);

  ByteSink& out_;
  bool warnings_are_errors_;
  std::vector<File> files_;
  std::unordered_set<std::pair<std::uint64_t, std::uint64_t>, ClaimHash> claimed_;
  std::string buffer_;
  std::size_t errors_ = 0;
  std::size_t warnings_ = 0;
};

}  // namespace folixa::check
