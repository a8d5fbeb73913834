// folixa-deps: folixa's run, then the page's make rule on standard output; reports on
// standard error.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "e2e/harness.h"

namespace folixa {
namespace {

using testing::kBannerBytes;
using testing::Outcome;
using testing::Sandbox;

const std::string kDeps = FOLIXA_DEPS_BIN;
const std::string kFolixa = FOLIXA_BIN;

// One run of each program on the same files: the same files left, byte for byte, the same
// console bytes (folixa-deps' on standard error), the same status; the rule only after a
// complete run.
TEST(Deps, WritesThePageAsFolixaDoes) {
  const std::string macros =
      "#vorne file#\r\n@macro menu\r\n@pars 1\r\n<nav>@par1; @fichero{menu.html}</nav>\r\n"
      "@end macro\r\n@macro a\r\n@b;\r\n@end macro\r\n@macro b\r\nB@a;\r\n@end macro\r\n";
  const struct {
    std::string what;
    std::map<std::string, std::string> files;
    std::vector<std::string> arguments;
    std::vector<std::string> environment;
    std::string rule;  // empty: none, the run fails
  } cases[] = {
      {"a complete run with reports",
       {{"m.txt", macros},
        {"in.txt", "@menu{x,y}\r\n@fecha; @fichero{menu.html}@fichero{falta.html}\r\n"},
        {"menu.html", "<a href=\"/\">Inicio</a>\r\n"},
        {"out.html", "old page"}},
       {"in.txt", "m.txt", "out.html"},
       {"SOURCE_DATE_EPOCH=1767139199"},
       "out.html: in.txt m.txt menu.html\nmenu.html:\n"},
      {"a run that stops while expanding",
       {{"m.txt", macros}, {"in.txt", "antes @a; despues"}},
       {"in.txt", "m.txt", "out.html"},
       {},
       ""},
      {"a destination that cannot be created",
       {{"m.txt", macros}, {"in.txt", "x"}},
       {"in.txt", "m.txt", "nodir/out.html"},
       {},
       ""},
      {"a missing source",
       {{"m.txt", macros}, {"out.html", "old page"}},
       {"in.txt", "m.txt", "out.html"},
       {},
       ""},
      {"an invalid SOURCE_DATE_EPOCH",
       {{"m.txt", macros}, {"in.txt", "@fecha;"}},
       {"in.txt", "m.txt", "out.html"},
       {"SOURCE_DATE_EPOCH=ayer"},
       ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Sandbox plain;
    const Sandbox deps;
    for (const auto& [name, bytes] : c.files) {
      plain.write(name, bytes);
      deps.write(name, bytes);
    }
    const Outcome by_folixa = plain.run(kFolixa, c.arguments, "", c.environment);
    const Outcome by_deps = deps.run(kDeps, c.arguments, "", c.environment);
    EXPECT_EQ(by_deps.status, by_folixa.status);
    EXPECT_EQ(by_deps.status, c.rule.empty() ? 1 : 0);
    EXPECT_EQ(by_deps.errors, by_folixa.console);
    EXPECT_EQ(by_deps.console, c.rule);
    ASSERT_EQ(deps.listing(), plain.listing());
    for (const std::string& name : plain.listing()) EXPECT_EQ(deps.read(name), plain.read(name));
  }
}

TEST(Deps, ListsEveryIncludedFileOnceInTheOrderFirstMet) {
  Sandbox box;
  box.write("m.txt",
            "#vorne file#\n"
            "@macro page\n<@head;>@fichero{c$#.html}\n@end macro\n"
            "@macro head\n@fichero{parts/head.html}@fichero{a b.html}\n@end macro\n");
  box.write("parts/head.html", "@fichero{never.html}");  // included text is not scanned
  box.write("a b.html", "");
  box.write("c$#.html", "");
  box.write("never.html", "");
  box.write("in.txt", "@page;@fichero{parts/head.html}@fichero{missing.html}");
  box.write("out dir/.keep", "");
  const Outcome outcome = box.run(kDeps, {"in.txt", "m.txt", "out dir/out.html"});
  EXPECT_EQ(outcome.status, 0);
  // The page's rule, then an empty rule for every included file.
  EXPECT_EQ(outcome.console,
            "out\\ dir/out.html: in.txt m.txt parts/head.html a\\ b.html c$$\\#.html\n"
            "parts/head.html:\na\\ b.html:\nc$$\\#.html:\n");
  // The reports are folixa's own, on standard error; a missing file is not listed.
  EXPECT_EQ(outcome.errors,
            kBannerBytes + "Bytes: 53 Realmente: 53\r\n" + "Problemas abriendo missing.html\r\n");
  EXPECT_EQ(box.read("out dir/out.html"), "<@fichero{never.html}>@fichero{never.html}");
}

TEST(Deps, AMacroNamedFicheroIncludesNothing) {
  Sandbox box;
  box.write("m.txt", "#vorne file#\n@macro fichero\nshadowed\n@end macro\n");
  box.write("x.html", "");
  box.write("in.txt", "@fichero{x.html}");
  const Outcome outcome = box.run(kDeps, {"in.txt", "m.txt", "out.html"});
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(outcome.console, "out.html: in.txt m.txt\n");
}

TEST(Deps, ErrorsGoToStandardErrorWithStatus1) {
  Sandbox box;
  box.write("m.txt", "#vorne file#\n");
  Outcome outcome = box.run(kDeps, {"missing.txt", "m.txt", "out.html"});
  EXPECT_EQ(outcome.status, 1);
  EXPECT_EQ(outcome.console, "");
  EXPECT_EQ(outcome.errors, kBannerBytes + "Problemas abriendo: missing.txt\r\n");

  outcome = box.run(kDeps, {"in.txt"});
  EXPECT_EQ(outcome.status, 1);
  EXPECT_EQ(outcome.console, "");
  EXPECT_EQ(outcome.errors,
            kBannerBytes + "Faltan par\xA0metros:\r\n   folixa [origen] [macros] [destino]");
}

}  // namespace
}  // namespace folixa
