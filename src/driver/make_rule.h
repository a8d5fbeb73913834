// The make rule that folixa-deps writes for a page, and how a file name is spelt in it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace folixa {

// Where a name stands in a make rule: make reads some bytes differently in each place. A
// target starts a line (the page, and every included file's empty rule).
enum class MakePlace : std::uint8_t { kTarget, kPrerequisite };

// Whether GNU make can read `name` back from a rule, where it stands, as exactly that file.
// It cannot hold a newline, a tab, ";" or "=", a name that starts with "~", nor one that ends
// in a backslash or in ")", nor one of make's special targets (".PHONY", ".SILENT"...),
// which make obeys rather than builds; a prerequisite cannot start with "-l", which make
// looks up as a library.
bool make_can_hold(std::string_view name, MakePlace place);

// A file name that make_can_hold() as a make rule must spell it: "$" doubled, and a
// backslash before a blank, "#", ":", "*", "?" and "[", before "%" in a target and "|" in a
// prerequisite; backslashes already before such a byte are doubled. A relative name that is
// one of make's directives ("define", "export"...) or holds a vertical tab, a form feed or a
// CR (which make takes for blanks where no backslash hides them) has "./" put in front,
// which make drops again. On Windows the colon of a drive ("C:/sitio/a.txt") is left as it is,
// as make there reads it, and so are backslashes between names.
std::string make_escaped(std::string_view name, MakePlace place = MakePlace::kPrerequisite);

// The rule of `target`: it depends on `inputs` (the source and the macro file) and on every
// file of `included`, each named once; then, as `gcc -MP` writes them, an empty rule for
// every file of `included`, so that a fragment deleted (and no longer included) does not stop
// make, which would find no rule to make it. Every name must be one that make_can_hold() in
// each place it takes. A target ending in "&" is kept apart from its colon, which would make
// it a group of targets; a line whose last name ends in a blank, which make would strip, ends
// in " |", an empty list of order-only prerequisites.
std::string make_rule(std::string_view target, const std::vector<std::string>& inputs,
                      const std::vector<std::string>& included);

}  // namespace folixa
