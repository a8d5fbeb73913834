// folixa-deps: one make rule on standard output, reports on standard error.
#include <gtest/gtest.h>

#include <string>

#include "e2e/harness.h"

namespace folixa {
namespace {

using testing::kBannerBytes;
using testing::Outcome;
using testing::Sandbox;

const std::string kDeps = FOLIXA_DEPS_BIN;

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
  const Outcome outcome = box.run(kDeps, {"in.txt", "m.txt", "out dir/out.html"});
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(outcome.console,
            "out\\ dir/out.html: in.txt m.txt parts/head.html a\\ b.html c$$\\#.html\n");
  // The reports are folixa's own, on standard error; a missing file is not listed.
  EXPECT_EQ(outcome.errors,
            kBannerBytes + "Bytes: 53 Realmente: 53\r\n" + "Problemas abriendo missing.html\r\n");
  // The destination is never created.
  EXPECT_FALSE(box.exists("out dir"));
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
