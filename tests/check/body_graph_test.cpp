// The graph of bodies and the way from a page, each on its own: recursion, depth and size
// worked out without expanding, and the notes that lead from a page deep into a body.
#include "check/body_graph.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "check/expansion_check.h"
#include "check/trail.h"
#include "expander/clock.h"
#include "macros/loader.h"
#include "textio/byte_stream.h"
#include "textio/text_reader.h"

namespace folixa::check {
namespace {

LoadedFile load(const std::string& definitions) {
  MemorySource source("#vorne file#\n" + definitions);
  TextReader reader(source);
  return lee_macros(reader, nullptr);
}

// A macro file's bodies, and their graph.
struct Graph {
  explicit Graph(const std::string& definitions)
      : loaded(load(definitions)), lista(std::move(loaded.macros)) {}
  [[nodiscard]] std::uint32_t index(std::string_view name) const { return lista.first_named(name); }

  LoadedFile loaded;
  ListaMacros lista;
  MacroSource source{lista, loaded.places, *loaded.text, 0};
  InvocationRules rules{source, {}};
  BodyGraph graph{source, rules, 10};
};

std::string macros(const std::vector<std::pair<std::string, std::string>>& definitions) {
  std::string file;
  for (const auto& [name, body] : definitions) {
    file += "@macro " + name + "\n" + body + "\n@end macro\n";
  }
  return file;
}

TEST(BodyGraph, FindsARecursionOnceWithFolixasChain) {
  Graph g(macros({{"a", "A @b;"}, {"b", "B @a;"}, {"c", "@a;"}}));
  g.graph.explore(g.index("c"));
  EXPECT_TRUE(g.graph.cyclic(g.index("a")));
  EXPECT_TRUE(g.graph.cyclic(g.index("b")));
  EXPECT_TRUE(g.graph.cyclic(g.index("c")));
  // Reported in the body whose call closes the cycle, with the chain folixa prints.
  const std::vector<Finding>& findings = g.graph.body(g.index("b")).findings;
  ASSERT_EQ(findings.size(), 1U);
  EXPECT_NE(findings[0].text.find("a > b > a"), std::string::npos) << findings[0].text;
  EXPECT_TRUE(g.graph.body(g.index("a")).findings.empty());
}

TEST(BodyGraph, DepthAndSizeComeFromTheBodiesInvoked) {
  // "x" twice through two levels, and a reference that is given a value or echoed.
  Graph g(macros({{"uno", "[@dos;@dos;]"},
                  {"dos", "@hoja;\n"},
                  {"hoja", "x"},
                  {"ref", "<@par1;@par2;>"},
                  {"fecha2", "@fecha;"}}));
  const std::uint32_t uno = g.index("uno");
  g.graph.explore(uno);
  EXPECT_FALSE(g.graph.cyclic(uno));
  EXPECT_EQ(g.graph.height(uno), 3U);
  EXPECT_EQ(g.graph.deepest(uno), g.index("dos"));
  // "[" "]", and twice "x" and a newline written as CR LF.
  EXPECT_EQ(g.graph.expansion_size(uno, {}), 2U + 2 * (1 + 2));

  const std::uint32_t ref = g.index("ref");
  g.graph.explore(ref);
  EXPECT_EQ(g.graph.highest_reference(ref), 2);
  // A value of 5 bytes, and "@par2;" echoed for the value that is missing.
  EXPECT_EQ(g.graph.expansion_size(ref, {5}), 2U + 5 + 6);
  // The date counts what the clock's date takes (10 here).
  g.graph.explore(g.index("fecha2"));
  EXPECT_EQ(g.graph.expansion_size(g.index("fecha2"), {}), 10U);
}

TEST(Trail, LeadsFromThePageAndNamesTheOutermostMacroPastEightLevels) {
  std::vector<std::pair<std::string, std::string>> chain;
  for (int i = 1; i <= 11; ++i) {
    chain.emplace_back("m" + std::to_string(i), "@m" + std::to_string(i + 1) + ";");
  }
  Graph g(macros(chain));
  Trail trail(g.lista);
  const Place page{1, 7};
  ASSERT_TRUE(trail.arrive(g.index("m1"), page, ListaMacros::kNone));
  EXPECT_FALSE(trail.arrive(g.index("m1"), {1, 9}, ListaMacros::kNone));
  for (int i = 2; i <= 11; ++i) {
    const std::uint32_t via = g.index("m" + std::to_string(i - 1));
    trail.arrive(g.index("m" + std::to_string(i)), {0, g.graph.body(via).calls[0].at}, via);
  }
  const std::vector<Note> notes = trail.notes_to(g.index("m11"));
  ASSERT_EQ(notes.size(), 9U);
  EXPECT_NE(notes[0].text.find("'m11'"), std::string::npos);
  EXPECT_NE(notes[7].text.find("'m4'"), std::string::npos);
  // The last note is the page's, naming the outermost macro and what was left out.
  EXPECT_EQ(notes[8].place.file, page.file);
  EXPECT_EQ(notes[8].place.offset, page.offset);
  EXPECT_NE(notes[8].text.find("'m1'"), std::string::npos) << notes[8].text;
  EXPECT_NE(notes[8].text.find("se omiten 2 niveles"), std::string::npos) << notes[8].text;
}

// A checker that starts a new report finds again what it found, for the same page checked
// twice, while what the bodies do is worked out once.
class KeptFindings final : public FindingSink {
 public:
  void take(const Finding& finding, const Report& /*report*/) override {
    texts.push_back(finding.text);
  }
  std::vector<std::string> texts;
};

TEST(ExpansionChecker, ANewReportFindsEverythingAgain) {
  LoadedFile loaded = load(macros({{"a", "A @b;"}, {"b", "B @a;"}, {"c", "@a; @nadie;"}}));
  const ListaMacros lista(std::move(loaded.macros));
  const FixedClock reloj({1999, 12, 21});
  const std::string text = "@c; @c{1} @otro;";
  KeptFindings first_sink;
  Report first(first_sink, false);
  first.add_file("macros.txt", "");
  first.add_file("p.txt", text);
  ExpansionChecker checker(MacroSource{lista, loaded.places, *loaded.text, 0}, first, reloj);
  checker.check_page(text, 1);
  ASSERT_FALSE(first_sink.texts.empty());
  for (int again = 0; again < 2; ++again) {
    KeptFindings sink;
    Report report(sink, false);
    report.add_file("macros.txt", "");
    report.add_file("p.txt", text);
    checker.start_report(report);
    checker.check_page(text, 1);
    EXPECT_EQ(sink.texts, first_sink.texts);
  }
}

}  // namespace
}  // namespace folixa::check
