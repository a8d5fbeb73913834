#include "driver/make_rule.h"

namespace folixa {

namespace {

// GNU make turns "~" and "~user" at the start of a name into a home folder, reads a name
// that ends in ")" as a member of an archive (or as the end of a group of members), takes a
// backslash at the end of a line as a continuation, and has no escape for a newline, a tab
// (in a target), ";" (the start of a recipe) or "=" (a variable assignment).
constexpr std::string_view kNeverHeld = "\n\t;=";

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

}  // namespace

bool make_can_hold(std::string_view name) {
  return !name.empty() && name.find_first_of(kNeverHeld) == std::string_view::npos &&
         name.front() != '~' && name.back() != '\\' && name.back() != ')';
}

std::string make_escaped(std::string_view name, MakePlace place) {
  std::string escaped;
  std::size_t backslashes = 0;  // the run of backslashes just copied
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
  std::string text = make_escaped(target, MakePlace::kTarget) + ":";
  for (const std::string& name : inputs) text += " " + make_escaped(name);
  for (const std::string& name : included) text += " " + make_escaped(name);
  text += "\n";
  for (const std::string& name : included) text += make_escaped(name, MakePlace::kTarget) + ":\n";
  return text;
}

}  // namespace folixa
