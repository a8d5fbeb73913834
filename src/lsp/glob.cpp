/*
 * Matches a whole text against a wildcard pattern byte by byte, without recursion. glob_matches
 * walks both together and hands each "[" to match_set, which tests one byte and tells where the
 * pattern resumes; match_set asks in_class about named classes. Both helpers return nothing, as
 * distinct from "no match", when the pattern does not spell what they parse, and their caller then
 * takes the "[" as an ordinary byte.
 */
#include "lsp/glob.h"

#include <array>
#include <cctype>
#include <optional>

namespace folixa::lsp {

namespace {

// Whether `byte` is of the character class `name` ("digit"), in the C locale.
std::optional<bool> in_class(std::string_view name, unsigned char byte) {
  struct Class {
    std::string_view name;
    int (*test)(int);
  };
  static constexpr std::array<Class, 12> kClasses{{{"alnum", std::isalnum},
                                                   {"alpha", std::isalpha},
                                                   {"blank", std::isblank},
                                                   {"cntrl", std::iscntrl},
                                                   {"digit", std::isdigit},
                                                   {"graph", std::isgraph},
                                                   {"lower", std::islower},
                                                   {"print", std::isprint},
                                                   {"punct", std::ispunct},
                                                   {"space", std::isspace},
                                                   {"upper", std::isupper},
                                                   {"xdigit", std::isxdigit}}};
  for (const Class& known : kClasses) {
    if (known.name == name) return known.test(byte) != 0;
  }
  return std::nullopt;
}

// The set that starts at `pattern[at]` (just after its "["): whether `byte` is in it, and
// where the pattern goes on after its "]"; nothing when no "]" closes it.
struct SetMatch {
  bool matched = false;
  std::size_t next = 0;
};

std::optional<SetMatch> match_set(std::string_view pattern, std::size_t at, unsigned char byte) {
  bool negated = false;
  if (at < pattern.size() && (pattern[at] == '!' || pattern[at] == '^')) {
    negated = true;
    ++at;
  }
  bool matched = false;
  for (bool first = true; at < pattern.size(); first = false) {
    char c = pattern[at];
    // A "]" in first place, even after "!", is a member: "[]a]" holds "]" and "a".
    if (c == ']' && !first) return SetMatch{matched != negated, at + 1};
    if (c == '[' && at + 1 < pattern.size() && pattern[at + 1] == ':') {
      const std::size_t end = pattern.find(":]", at + 2);
      if (end != std::string_view::npos) {
        // An unknown class name falls through, leaving "[" a plain member and the rest to be read
        // byte by byte.
        if (const std::optional<bool> in = in_class(pattern.substr(at + 2, end - at - 2), byte)) {
          matched = matched || *in;
          at = end + 2;
          continue;
        }
      }
    }
    // Comes after the test for "]", so an escaped "]" joins the set instead of closing it.
    if (c == '\\' && at + 1 < pattern.size()) c = pattern[++at];
    auto low = static_cast<unsigned char>(c);
    auto high = low;
    ++at;
    // A "-" just before "]" is no range: "[a-]" holds "a" and "-".
    if (at + 1 < pattern.size() && pattern[at] == '-' && pattern[at + 1] != ']') {
      char last = pattern[at + 1];
      at += 2;
      if (last == '\\' && at < pattern.size()) last = pattern[at++];
      high = static_cast<unsigned char>(last);
    }
    // A reversed range such as "z-a" holds no byte. The loop goes on after a match, since the
    // closing "]" must still be found.
    matched = matched || (byte >= low && byte <= high);
  }
  return std::nullopt;
}

}  // namespace

bool glob_matches(std::string_view pattern, std::string_view text) {
  std::size_t p = 0;
  std::size_t t = 0;
  // Where the last "*" was, and how much of the text it took: on a mismatch it takes a byte
  // more. One is enough, since a "*" matches "/" too.
  std::optional<std::size_t> star;
  std::size_t star_text = 0;
  while (t < text.size()) {
    bool advanced = false;
    if (p < pattern.size()) {
      const char c = pattern[p];
      const auto byte = static_cast<unsigned char>(text[t]);
      if (c == '*') {
        // The star takes nothing at first. With "*ab" on "aab", "b" fails at the second "a", so
        // the star takes one byte and "ab" matches from there.
        star = ++p;
        star_text = t;
        continue;
      }
      if (c == '?') {
        ++p;
        advanced = true;
      } else if (c == '[') {
        if (const std::optional<SetMatch> set = match_set(pattern, p + 1, byte)) {
          if (set->matched) {
            p = set->next;
            advanced = true;
          }
        } else if (byte == '[') {
          ++p;
          advanced = true;
        }
      } else {
        std::size_t literal = p;
        if (c == '\\' && p + 1 < pattern.size()) ++literal;
        if (static_cast<unsigned char>(pattern[literal]) == byte) {
          p = literal + 1;
          advanced = true;
        }
      }
    }
    if (advanced) {
      ++t;
    } else if (star) {
      p = *star;
      t = ++star_text;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  // Everything but "*" takes exactly one byte, so a longer star could not help once the text has
  // run out.
  return p == pattern.size();
}

}  // namespace folixa::lsp
