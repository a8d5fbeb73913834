// The index of the macro list: exact whatever the seed, and no names can degrade it.
#include "macros/macro.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace folixa {
namespace {

// The index once hashed names with fixed constants and a final mix that can be inverted:
// whoever picks the hash values can compute names that have them. These are 8-byte names
// whose hashes, under those constants, all share their low 32 bits, and so one slot. The
// macros view their names in `names`.
std::vector<_macro> names_colliding_under_a_fixed_hash(std::size_t count, std::string& names) {
  constexpr std::uint64_t kStart = 0x9E3779B97F4A7C15ULL;
  constexpr std::uint64_t kWordMix = 0xFF51AFD7ED558CCDULL;
  constexpr std::uint64_t kFinalMix = 0xC4CEB9FE1A85EC53ULL;
  const auto inverse = [](std::uint64_t odd) {  // modulo 2^64, by Newton's iteration
    std::uint64_t x = odd;
    for (int i = 0; i < 6; ++i) x *= 2 - odd * x;
    return x;
  };
  std::vector<_macro> macros;
  constexpr std::size_t kNameSize = 8;
  names.clear();
  names.reserve(count * kNameSize);  // the views taken below must never move
  for (std::uint64_t high = 1; macros.size() < count; ++high) {
    std::uint64_t h = high << 32;  // the wanted hash
    h ^= h >> 33;                  // undo the final mix, step by step
    h *= inverse(kFinalMix);
    h ^= h >> 33;
    h *= inverse(kWordMix);
    h ^= h >> 33;
    h ^= h >> 32;  // undo the word step
    const std::uint64_t word = (h * inverse(kWordMix)) ^ (kStart ^ 8);
    std::string name(8, '\0');
    std::memcpy(name.data(), &word, 8);
    // A macro file cannot hold these bytes in a name.
    if (name.find_first_of(std::string("\n\r\x1A", 3)) != std::string::npos) continue;
    _macro macro;
    macro.nombre = std::string_view(names.data() + names.size(), kNameSize);
    names += name;
    macros.push_back(macro);
  }
  return macros;
}

TEST(MacroIndex, ChosenNamesCannotShareASlot) {
  std::string names;
  const std::vector<_macro> macros = names_colliding_under_a_fixed_hash(100000, names);
  for (const std::uint64_t seed :
       {std::uint64_t{0}, std::uint64_t{1}, std::uint64_t{0x0123456789ABCDEF}, ~std::uint64_t{0}}) {
    const ListaMacros lista{std::vector<_macro>(macros), seed};
    // Under the fixed hash every look-up examined up to all 100,000 slots.
    EXPECT_LT(lista.longest_probe(), 64U) << seed;
  }
}

TEST(MacroIndex, WhatALookUpFindsDoesNotDependOnTheSeed) {
  std::vector<_macro> macros;
  for (const char* name : {"a", "b", "a", "", "largo_nombre_de_macro_con_mas_de_16", "b", "a"}) {
    _macro macro;
    macro.nombre = name;
    macros.push_back(macro);
  }
  for (const std::uint64_t seed :
       {std::uint64_t{0}, std::uint64_t{7}, ~std::uint64_t{0}, ListaMacros::unpredictable_seed()}) {
    const ListaMacros lista{std::vector<_macro>(macros), seed};
    std::vector<std::uint32_t> order;
    for (auto i = lista.first_named("a"); i != ListaMacros::kNone; i = lista.next_same_name(i)) {
      order.push_back(i);
    }
    EXPECT_EQ(order, (std::vector<std::uint32_t>{0, 2, 6})) << seed;
    EXPECT_EQ(lista.first_named("b"), 1U);
    EXPECT_EQ(lista.next_same_name(1), 5U);
    EXPECT_EQ(lista.first_named(""), 3U);
    EXPECT_EQ(lista.first_named("largo_nombre_de_macro_con_mas_de_16"), 4U);
    EXPECT_EQ(lista.first_named("c"), ListaMacros::kNone);
  }
}

// What a look-up reads from a name's slot (its count, whether it is plain or holds a
// newline, its body) is what the list says of that macro, for names and bodies short enough
// to be held in the slot and for those that are not, and every other macro of the name
// follows in file order.
TEST(MacroIndex, WhatASlotHoldsIsWhatTheListHolds) {
  const std::vector<std::string> names = {"",
                                          "a",
                                          "ab",
                                          "abcdefgh",
                                          "abcdefghijklmnopqrs",
                                          "abcdefghijklmnopqrst",
                                          "abcdefghijklmnopqrstu",
                                          std::string(99, 'n')};
  const std::vector<std::string> bodies = {"",
                                           "x",
                                           "plain text",
                                           "with @x; in it",
                                           "two\nlines",
                                           std::string(19, 'b'),
                                           std::string(300, 'c') + "@"};
  // Every body with names of every length, each name's first macro with a body of its own.
  std::vector<_macro> macros;
  for (std::size_t round = 0; round < bodies.size(); ++round) {
    for (std::size_t n = 0; n < names.size(); ++n) {
      _macro macro;
      macro.nombre = names[n];
      macro.contenido = bodies[(3 * n + round) % bodies.size()];
      macro.num_pars = static_cast<std::int8_t>((n + round) % 5);
      macros.push_back(macro);
    }
  }
  const ListaMacros lista{std::vector<_macro>(macros)};
  for (const std::string& name : names) {
    const MacroHead* head = lista.find(name, lista.hash(name));
    ASSERT_NE(head, nullptr) << name;
    std::vector<std::uint32_t> expected;
    for (std::uint32_t i = 0; i < macros.size(); ++i) {
      if (macros[i].nombre == name) expected.push_back(i);
    }
    const MacroUse first = lista.use(*head);
    std::vector<std::uint32_t> found{first.index};
    EXPECT_EQ(head->more(), expected.size() > 1);
    for (std::uint32_t i = lista.next_same_name(first.index); i != ListaMacros::kNone;
         i = lista.next_same_name(i)) {
      found.push_back(i);
    }
    EXPECT_EQ(found, expected) << name;
    const _macro& macro = macros[first.index];
    EXPECT_EQ(first.body, macro.contenido) << name;
    // A body held in the slot lies inside it: what does not fit beside the name is kept apart.
    const std::less_equal<const void*> not_after;
    if (not_after(head, first.body.data()) && not_after(first.body.data(), head + 1)) {
      EXPECT_TRUE(not_after(first.body.data() + first.body.size(), head + 1)) << name;
    }
    EXPECT_EQ(first.num_pars, macro.num_pars) << name;
    EXPECT_EQ(first.plain, macro.contenido.find('@') == std::string_view::npos) << name;
    EXPECT_EQ(first.newline, macro.contenido.find('\n') != std::string_view::npos) << name;
    const MacroUse again = lista.use(first.index);
    EXPECT_EQ(again.body, first.body);
    EXPECT_EQ(again.plain, first.plain);
    EXPECT_EQ(again.newline, first.newline);
    EXPECT_EQ(again.num_pars, first.num_pars);
  }
  EXPECT_EQ(lista.find("abcdefghijklmnopqrsz", lista.hash("abcdefghijklmnopqrsz")), nullptr);
}

}  // namespace
}  // namespace folixa
