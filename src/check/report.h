// Findings, and the report that takes them: every finding once per place and rule, counted,
// then handed to a sink that prints them (printer.h) or keeps them for a front end. A finding
// is one record for every front end: its rule and code, severity, range, text, notes with
// their ranges, and its fixes, all filled where the rule is checked. Places are byte offsets
// in a file's text as read; lines and columns are worked out only by whoever shows a finding.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "check/hashed_index.h"
#include "macros/macro.h"

namespace folixa::check {

enum class Severity : std::uint8_t { kError, kWarning, kNote };

using FileId = std::uint32_t;

// Bytes [offset, end) of a file's text as read; an empty range is a point between bytes.
struct Place {
  FileId file = 0;
  std::uint64_t offset = 0;
  std::uint64_t end = offset;
};

struct Note {
  Place place;
  std::string text;
};

// A change to the files that mends a finding: each edit puts `text` in place of its range.
struct Edit {
  Place range;
  std::string text;
};
struct Fix {
  std::string title;
  std::vector<Edit> edits;
};

// What a finding is about. A place is reported once for each rule, however often the text
// around it is expanded.
enum class Rule : std::uint8_t {
  kMacroFile,  // the macro file cannot be read, or folixa refuses or stops on it
  kPage,       // a page cannot be read
  kDefinition,
  kMalformed,
  kUnknownName,
  kReference,
  kValueInvocation,
  kInclude,
  kIncludeValues,
  kListEnd,
  kCount,
  kRecursion,
  kNesting,
  kSize,  // the last: errors are counted for each rule up to it
};

// The code that names a rule where a finding is shown with one (the editor's diagnostics).
std::string_view rule_code(Rule rule);

struct Finding {
  Severity severity = Severity::kError;
  Place place;
  std::string text;
  std::vector<Note> notes;
  Rule rule = Rule::kDefinition;
  std::vector<Fix> fixes = {};
};

// A file findings may point into, under the name given on the command line.
struct CheckedFile {
  std::string name;
  std::string_view text;  // the file as read; empty once forgotten or when it has none
  bool has_text = true;   // false when it could not be read, or its text is gone
};

class Report;

// Where the findings go once the report has taken them.
class FindingSink {
 public:
  FindingSink() = default;
  FindingSink(const FindingSink&) = delete;
  FindingSink& operator=(const FindingSink&) = delete;
  virtual ~FindingSink() = default;
  // `report` tells the name and text of every file the finding's places point into.
  virtual void take(const Finding& finding, const Report& report) = 0;
  // The text of `file` is about to go.
  virtual void forget(FileId /*file*/) {}
};

class Report {
 public:
  Report(FindingSink& sink, bool warnings_are_errors)
      : sink_(sink), warnings_are_errors_(warnings_are_errors) {}

  // Registers a file. `text` must stay alive while findings in it are taken; a file that
  // could not be read has no text, and its findings show no line.
  FileId add_file(std::string name, std::string_view text, bool has_text = true);
  // The file's text is about to go: findings in it from now on show no line.
  void forget_text(FileId file);
  [[nodiscard]] const CheckedFile& file(FileId file) const { return files_[file]; }

  // True the first time `place` is claimed for `rule`.
  bool first_time(Place place, Rule rule);

  // Counts the finding and hands it on with its notes, unless its place was reported
  // already for the same rule. Past kShownAlike findings of one file with the same severity
  // and text, the rest are counted and not handed on: a page of a million alike mistakes
  // does not print a million findings.
  void add(const Finding& finding);

  // No more findings are coming for `file`: hands on, for each kind that went past
  // kShownAlike, one note that says how many more there were, at the first of them.
  void end_file(FileId file);
  // The same for every file.
  void end();

  static constexpr std::size_t kShownAlike = 10;

  [[nodiscard]] std::size_t errors() const { return errors_; }
  [[nodiscard]] std::size_t errors(Rule rule) const {
    return errors_by_rule_[static_cast<std::size_t>(rule)];
  }
  [[nodiscard]] std::size_t warnings() const { return warnings_; }
  // Whether the check has failed: an error, or with -Werror also a warning.
  [[nodiscard]] bool failed() const {
    return errors_ > 0 || (warnings_are_errors_ && warnings_ > 0);
  }

 private:
  // A place claimed for a rule: the file and rule in one word, the offset in the other.
  struct Claim {
    std::uint64_t key;
    std::uint64_t offset;
  };

  // Findings of one kind in one file: how many, and the first one left out.
  struct Alike {
    std::size_t count = 0;
    Place first_left_out;
  };
  struct Kind {
    Severity severity;
    std::string_view text;  // kept in the file's arena
    Alike alike;
  };
  // The kinds of one file, by severity and text, in the order first met so that the closing
  // notes come out in a fixed order; each text is kept once, for the note.
  struct Kinds {
    HashedIndex index;
    TextArena texts;
    std::vector<Kind> in_order;
  };

  FindingSink& sink_;
  bool warnings_are_errors_;
  std::vector<CheckedFile> files_;
  // Keys the hashes, so that nobody can choose texts or places that all share one slot.
  std::uint64_t seed_ = ListaMacros::unpredictable_seed();
  std::unordered_map<FileId, Kinds> kinds_;
  HashedIndex claim_index_;
  std::vector<Claim> claims_;
  std::size_t errors_ = 0;
  std::size_t warnings_ = 0;
  std::array<std::size_t, static_cast<std::size_t>(Rule::kSize) + 1> errors_by_rule_{};
};

}  // namespace folixa::check
