// The analysed form of a text and the rules every front end takes from the core: what the
// scan reports of each invocation, what a name resolves to, and the rules of a count, a
// reference, an echo, a recursion's chain and the macro file's line pieces.
#include "expander/analysis.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "expander/expansion.h"
#include "expander/resolution.h"
#include "macros/loader.h"

namespace folixa {
namespace {

using namespace std::string_literals;

// One line per element: where it starts in the text and what the scan saw of it.
std::string describe(std::string_view text, const ListaMacros& lista) {
  const AnalysedText analysed = analyse(text, lista);
  std::string out;
  const auto offset = [&](const char* at) { return std::to_string(at - text.data()); };
  for (const AnalysedText::Element& element : analysed.elements) {
    switch (element.kind) {
      case AnalysedText::Element::Kind::kText:
        out += "text '" + std::string(element.text) + "'\n";
        break;
      case AnalysedText::Element::Kind::kMalformed:
        out += "malformed @" + offset(element.malformed.at) + " culprit " +
               offset(element.malformed.culprit) + " why " +
               std::to_string(static_cast<int>(element.malformed.why)) + "\n";
        break;
      case AnalysedText::Element::Kind::kInvocation: {
        const Invocation& what = element.invocation;
        out += "invocation @" + offset(what.at) + " '" + std::string(what.nombre) + "' end " +
               offset(what.end);
        if (what.valores != nullptr) {
          out += " list @" + offset(what.raw_list.data()) + " '" + std::string(what.raw_list) + "'";
          value_separators(what.raw_list,
                           [&](const char* comma) { out += " comma " + offset(comma); });
          out += " values";
          for (std::size_t i = 0; i < what.valores->size(); ++i) {
            out += " [" + std::string(what.valores->valor(i)) + "]";
          }
        }
        out += " kind " + std::to_string(static_cast<int>(element.resolution.kind)) + "\n";
        break;
      }
    }
  }
  return out;
}

TEST(Analysis, TellsWhereEveryPartOfAnInvocationStands) {
  const ListaMacros none(std::vector<_macro>{});
  const struct {
    std::string text;
    std::string elements;
  } cases[] = {
      {"a@x;b", "text 'a'\ninvocation @1 'x' end 4 kind 5\ntext 'b'\n"},
      {"@e{a,\"b,c\"}!",
       "invocation @0 'e' end 11 list @3 'a,\"b,c\"' comma 4 values [a] [b,c] kind 5\ntext "
       "'!'\n"},
      {"@e{}", "invocation @0 'e' end 4 list @3 '' values [] kind 5\n"},
      {"@e{,a\n,}",
       "invocation @0 'e' end 8 list @3 ',a\n,' comma 3 comma 6 values [] [a\n] [] "
       "kind 5\n"},
      // "@@" is the run of its first "@".
      {"x@@y", "text 'x@'\ntext 'y'\n"},
      // Malformed: a breaking byte, a name too long, the end inside a name, a list unclosed.
      {"@a b", "malformed @0 culprit 2 why 0\ntext 'b'\n"},
      {"@" + std::string(100, 'n') + ";", "malformed @0 culprit 101 why 1\ntext ';'\n"},
      {"z@ab", "text 'z'\nmalformed @1 culprit 4 why 2\n"},
      {"@a{b", "malformed @0 culprit 2 why 3\ntext 'b'\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(describe(c.text, none), c.elements) << c.text;
}

TEST(Analysis, ResolvesEveryNameThroughTheChain) {
  using Kind = Resolution::Kind;
  const ListaMacros lista({_macro{"par1", 0, "U"}, _macro{"hola", 0, "H"}});
  const struct {
    std::string_view nombre;
    Kind kind;
    int number;
  } cases[] = {
      {"fecha", Kind::kFecha, 0},
      {"fichero", Kind::kFichero, 0},
      {"par1", Kind::kMacros, 0},
      {"hola", Kind::kMacros, 0},
      {"par2", Kind::kReference, 2},
      {"par12x", Kind::kReference, 12},
      {"abc2par", Kind::kReference, 2},
      {"par257", Kind::kReference, 1},
      {"xpar2", Kind::kReferenceBelowOne, 0},
      {"ab2par", Kind::kReferenceBelowOne, 0},
      {"par", Kind::kReferenceBelowOne, 0},
      {"par-1", Kind::kReferenceBelowOne, -1},
      {"fechas", Kind::kEcho, 0},
      {"nada", Kind::kEcho, 0},
  };
  for (const auto& c : cases) {
    const Resolution resolution = classify(lista, c.nombre);
    EXPECT_EQ(resolution.kind, c.kind) << c.nombre;
    if (c.kind != Kind::kMacros) {
      EXPECT_EQ(resolution.num_parametro, c.number) << c.nombre;
    }
  }
  EXPECT_EQ(classify(lista, "par1").first_macro, 0U);
}

TEST(Analysis, TheRulesOfCountsReferencesEchoesAndChains) {
  // 0 takes any count; otherwise the low eight bits of both are compared.
  EXPECT_FALSE(wrong_count(0, 5));
  EXPECT_FALSE(wrong_count(2, 2));
  EXPECT_TRUE(wrong_count(2, 1));
  EXPECT_FALSE(wrong_count(-56, 200));
  EXPECT_FALSE(wrong_count(1, 257));

  ListaParametros values;
  values.start();
  values.next_value();
  EXPECT_EQ(referenced_value(&values, 2), 1U);
  EXPECT_EQ(referenced_value(&values, 3), kNoValue);
  EXPECT_EQ(referenced_value(&values, 0), kNoValue);
  EXPECT_EQ(referenced_value(nullptr, 1), kNoValue);

  std::string echoed;
  echo("nada", [&](std::string_view part) { echoed += part; });
  EXPECT_EQ(echoed, "@nada;");
  EXPECT_EQ(echo_size("nada"), echoed.size());

  EXPECT_EQ(recursion_chain({"a", "b"}, "a"), "a > b > a");
  EXPECT_EQ(recursion_chain({"yo"}, "yo"), "yo > yo");
}

TEST(Analysis, LinePiecesAreWhatTheLineBufferHolds) {
  const std::string text = std::string(250, 'x') + "\n@macro a\nlast";
  LinePieces pieces(text, 0);
  std::vector<std::pair<std::uint64_t, std::size_t>> seen;
  std::vector<bool> holds;
  while (pieces.next()) {
    seen.emplace_back(pieces.offset(), pieces.piece().size());
    holds.push_back(pieces.holds(kStartKeyword));
  }
  const std::vector<std::pair<std::uint64_t, std::size_t>> expected = {
      {0, kLineChars}, {kLineChars, 52}, {251, 9}, {260, 4}};
  EXPECT_EQ(seen, expected);
  EXPECT_EQ(holds, (std::vector<bool>{false, false, true, false}));
  // At the end the last piece stays current, as a fixed line buffer keeps its last line.
  EXPECT_EQ(pieces.piece(), "last");
  EXPECT_EQ(pieces.after(), text.size());
  EXPECT_EQ(kHeaderLine, "#vorne file#\n");
  EXPECT_EQ(kHeaderText, "#vorne file#");
}

}  // namespace
}  // namespace folixa
