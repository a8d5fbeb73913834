#include "driver/make_rule.h"

#include <algorithm>
#include <array>

#include "textio/paths.h"

namespace folixa {

namespace {

// GNU make turns "~" and "~user" at the start of a name into a home folder, reads a name
// that ends in ")" as a member of an archive (or as the end of a group of members), takes a
// backslash at the end of a line as a continuation, and has no escape for a newline, a tab
// (in a target), ";" (the start of a recipe) or "=" (a variable assignment).
constexpr std::string_view kNeverHeld = "\n\t;=";

// Targets that tell make how to behave rather than naming a file (GNU make 4.4). A rule
// for ".IGNORE" or ".SECONDEXPANSION" would change how the whole Makefile is read.
constexpr std::array<std::string_view, 17> kSpecialTargets = {".PHONY",
                                                              ".SUFFIXES",
                                                              ".DEFAULT",
                                                              ".PRECIOUS",
                                                              ".INTERMEDIATE",
                                                              ".NOTINTERMEDIATE",
                                                              ".SECONDARY",
                                                              ".SECONDEXPANSION",
                                                              ".DELETE_ON_ERROR",
                                                              ".IGNORE",
                                                              ".LOW_RESOLUTION_TIME",
                                                              ".SILENT",
                                                              ".EXPORT_ALL_VARIABLES",
                                                              ".NOTPARALLEL",
                                                              ".ONESHELL",
                                                              ".POSIX",
                                                              ".WAIT"};

// Words that begin a directive, or a target-specific variable after a colon, where make
// looks for one ("a: define" is not read as a prerequisite).
constexpr std::array<std::string_view, 19> kDirectives = {
    "define",  "endef",    "undefine", "override", "export", "unexport", "private",
    "include", "-include", "sinclude", "load",     "-load",  "vpath",    "ifdef",
    "ifndef",  "ifeq",     "ifneq",    "else",     "endif"};

// What make takes for blanks besides the space and the tab, which a backslash cannot hide:
// leading, they are skipped; trailing, stripped with the line's end.
constexpr std::string_view kOtherBlanks = "\v\f\r";

bool blank_for_make(char byte) {
  return byte == ' ' || kOtherBlanks.find(byte) != std::string_view::npos;
}

// What make reads as syntax in each place, and a backslash turns into plain text.
bool escaped_in(char byte, MakePlace place) {
  switch (byte) {
    case ' ':
    case '#':
    case ':':
    case '*':
    case '?':
    case '[':
      return true;
    case '%':  // a pattern in a target; in a prerequisite plain, and "\%" would stay two bytes
      return place == MakePlace::kTarget;
    case '|':  // order-only prerequisites follow it; in a target it is plain
      return place == MakePlace::kPrerequisite;
    default:
      return false;
  }
}

template <std::size_t kSize>
bool one_of(std::string_view name, const std::array<std::string_view, kSize>& words) {
  return std::ranges::find(words, name) != words.end();
}

// A relative name that make would take for a directive, or would cut at a blank that no
// backslash hides, is written after "./", which make drops again.
bool needs_own_folder(std::string_view name) {
  return name.front() != '/' && !(kWindowsPaths && name.size() > 1 && name[1] == ':') &&
         (name.find_first_of(kOtherBlanks) != std::string_view::npos || one_of(name, kDirectives));
}

// A target and its colon: apart when the target ends in "&", which "&:" would make a
// group of targets.
std::string target_of(std::string_view name) {
  std::string text = make_escaped(name, MakePlace::kTarget);
  if (name.back() == '&') text += ' ';
  return text + ":";
}

// Windows's drive, "C:" at the start of an absolute name, which make on Windows reads as part
// of the name (as gcc -MD writes it there); elsewhere the colon is a rule's.
bool starts_with_drive(std::string_view name) {
  return kWindowsPaths && name.size() > 2 && name[1] == ':' &&
         (name[2] == '/' || name[2] == '\\') &&
         ((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z'));
}

}  // namespace

bool make_can_hold(std::string_view name, MakePlace place) {
  if (name.empty() || name.find_first_of(kNeverHeld) != std::string_view::npos ||
      name.front() == '~' || name.back() == '\\' || name.back() == ')') {
    return false;
  }
  if (one_of(name, kSpecialTargets)) return false;
  return place == MakePlace::kTarget || !name.starts_with("-l");
}

std::string make_escaped(std::string_view name, MakePlace place) {
  std::string escaped = needs_own_folder(name) ? "./" : "";
  std::size_t backslashes = 0;  // the run of backslashes just copied
  if (starts_with_drive(name)) {
    escaped += name.substr(0, 2);
    name.remove_prefix(2);
  }
  for (const char byte : name) {
    if (byte == '\\') {
      ++backslashes;
      escaped += byte;
      continue;
    }
    if (byte == '$') {
      escaped += "$$";
    } else if (escaped_in(byte, place)) {
      // Backslashes before an escaped byte are read in pairs: each is doubled.
      escaped.append(backslashes, '\\');
      escaped += '\\';
      escaped += byte;
    } else {
      escaped += byte;
    }
    backslashes = 0;
  }
  return escaped;
}

std::string make_rule(std::string_view target, const std::vector<std::string>& inputs,
                      const std::vector<std::string>& included) {
  std::string text = target_of(target);
  std::string_view last = target;
  for (const std::string& name : inputs) {
    text += " " + make_escaped(name);
    last = name;
  }
  for (const std::string& name : included) {
    text += " " + make_escaped(name);
    last = name;
  }
  if (!inputs.empty() || !included.empty()) {
    if (blank_for_make(last.back())) text += " |";
  }
  text += "\n";
  for (const std::string& name : included) text += target_of(name) + "\n";
  return text;
}

}  // namespace folixa
