// The make rule that folixa-deps writes for a page, and how a file name is spelt in it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace folixa {

// Where a name stands in a make rule: make reads some bytes differently in each place.
enum class MakePlace : std::uint8_t { kTarget, kPrerequisite };

// Whether GNU make can read `name` back from a rule as exactly that file. It cannot hold a
// newline, a tab, ";" or "=", a name that starts with "~", nor one that ends in a backslash
// or in ")".
bool make_can_hold(std::string_view name);

// A file name that make_can_hold() as a make rule must spell it: "$" doubled, and a
// backslash before a blank, "#", ":", "*", "?" and "[", before "%" in a target and "|" in a
// prerequisite; backslashes already before such a byte are doubled.
std::string make_escaped(std::string_view name, MakePlace place = MakePlace::kPrerequisite);

// The rule of `target`: it depends on `inputs` (the source and the macro file) and on every
// file of `included`, each named once; then, as `gcc -MP` writes them, an empty rule for
// every file of `included`, so that a fragment deleted (and no longer included) does not stop
// make, which would find no rule to make it. Every name must be one that make_can_hold().
std::string make_rule(std::string_view target, const std::vector<std::string>& inputs,
                      const std::vector<std::string>& included);

}  // namespace folixa
