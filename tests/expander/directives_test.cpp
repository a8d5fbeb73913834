// The date and file directives.
#include "expander/directives.h"

#include <gtest/gtest.h>

#include <string>

#include "support/in_memory.h"

namespace folixa {
namespace {

using namespace std::string_literals;
using test_support::expand;

TEST(Fecha, WritesTheDateInSpanish) {
  const struct {
    Fecha fecha;
    std::string text;
  } cases[] = {
      {{1999, 12, 21}, "21 de Diciembre de 1999"}, {{2000, 5, 5}, "5 de Mayo de 2000"},
      {{2026, 1, 1}, "1 de Enero de 2026"},        {{2026, 2, 28}, "28 de Febrero de 2026"},
      {{2026, 3, 3}, "3 de Marzo de 2026"},        {{2026, 4, 4}, "4 de Abril de 2026"},
      {{2026, 6, 6}, "6 de Junio de 2026"},        {{2026, 7, 7}, "7 de Julio de 2026"},
      {{2026, 8, 8}, "8 de Agosto de 2026"},       {{1999, 9, 30}, "30 de Septiembre de 1999"},
      {{2026, 10, 10}, "10 de Octubre de 2026"},   {{2026, 11, 11}, "11 de Noviembre de 2026"},
  };
  for (const auto& c : cases) EXPECT_EQ(format_fecha(c.fecha), c.text);
}

TEST(Fecha, IgnoresParametersAndCountsInSourceAndBodies) {
  const auto result = expand("@macro pie\n@pars 1\n(@fecha;)\n@end macro\n",
                             "@fecha;|@fecha{x,y}|@pie{a}|@fechas;", {}, {2000, 5, 5});
  EXPECT_EQ(result.output, "5 de Mayo de 2000|5 de Mayo de 2000|(5 de Mayo de 2000)|@fechas;");
  EXPECT_EQ(result.console, "N\xA3m. params. de pie es 1\r\n");
}

const std::string kCannotOpen = "Problemas abriendo ";

TEST(Fichero, CopiesTheFileThroughTheTextRules) {
  const std::map<std::string, std::string> files = {
      {"t.txt", "uno\r\ndos"},
      {"z.txt",
       "antes\x1A"
       "despues"},
      {"cr.txt", "a\r\rb\r"},
      {"raw.txt", "@hola; @@ @par1;\0\x80"s},
      {"a.txt", "A"},
      {"b.txt", "B"},
      {"empty.txt", ""},
  };
  const struct {
    std::string source;
    std::string output;
  } cases[] = {
      {"@fichero{t.txt}", "uno\ndos"},
      {"@fichero{z.txt}", "antes"},
      {"@fichero{cr.txt}", "a\rb"},
      // Included text is copied, never scanned.
      {"@fichero{raw.txt}", "@hola; @@ @par1;\0\x80"s},
      {"@fichero{a.txt,b.txt}", "A"},
      {"[@fichero{empty.txt}]", "[]"},
  };
  for (const auto& c : cases) {
    const auto result =
        expand("@macro hola\nHOLA\n@end macro\n@macro par1\nP\n@end macro\n", c.source, files);
    EXPECT_EQ(result.output, test_support::dos(c.output)) << c.source;
    EXPECT_EQ(result.console, "") << c.source;
  }
}

TEST(Fichero, AFileThatCannotBeOpenedIsReportedAndWritesNothing) {
  const auto result =
      expand("@macro inc\n<@fichero{@par1;}>\n@end macro\n",
             "a@fichero{nofile}b@fichero;c@fichero{}d@inc{x.txt}e", {{"@par1;", "never"}});
  EXPECT_FALSE(result.stopped);
  // The name is the value as written: "@par1;" inside a body is not a reference there.
  EXPECT_EQ(result.output, "abcd<never>e");
  EXPECT_EQ(result.console,
            kCannotOpen + "nofile\r\n" + kCannotOpen + "\r\n" + kCannotOpen + "\r\n");
}

// Once part of a file is in the page, a read error would leave it cut short: the run stops.
// Before anything is copied, the file is one that cannot be read, and the run goes on. Only
// a file copied whole counts as included.
TEST(Fichero, AReadErrorStopsTheRunOnceTheCopyHasBegun) {
  const std::string big(100, 'b');  // served three bytes a read
  test_support::MemoryIncludes includes({{"big", big}, {"ok", "OK"}}, {{"big", 2}});
  auto result = expand("", "<@fichero{ok}@fichero{big}>", includes);
  EXPECT_TRUE(result.stopped);
  EXPECT_EQ(result.console, kCannotOpen + "big\r\n");
  EXPECT_EQ(includes.copied_whole, (std::vector<std::string>{"ok"}));

  test_support::MemoryIncludes unreadable({{"big", big}, {"ok", "OK"}}, {{"big", 1}});
  result = expand("", "<@fichero{big}@fichero{ok}>", unreadable);
  EXPECT_FALSE(result.stopped);
  EXPECT_EQ(result.output, "<OK>");
  EXPECT_EQ(result.console, kCannotOpen + "big\r\n");
  EXPECT_EQ(unreadable.copied_whole, (std::vector<std::string>{"ok"}));

  // The read that would find the end fails too.
  test_support::MemoryIncludes at_the_end({{"big", big}}, {{"big", 35}});
  result = expand("", "<@fichero{big}>", at_the_end);
  EXPECT_TRUE(result.stopped);
  EXPECT_TRUE(at_the_end.copied_whole.empty());
}

TEST(Fichero, TheNameIsUsedUnchangedBlanksAndAll) {
  const auto result = expand("", "@fichero{ spaced name.txt }", {{" spaced name.txt ", "ok"}});
  EXPECT_EQ(result.output, "ok");
}

TEST(Fichero, TheSameFileCanBeIncludedManyTimes) {
  std::string source;
  for (int i = 0; i < 3000; ++i) source += "@fichero{f}";
  const auto result = expand("", source, {{"f", "x\r\n"}});
  std::string expected;
  for (int i = 0; i < 3000; ++i) expected += "x\r\n";
  EXPECT_EQ(result.output, expected);
}

}  // namespace
}  // namespace folixa
