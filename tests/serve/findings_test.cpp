// Findings read from a build's output, with and without GCC's gutter.
#include "serve/findings.h"

#include <gtest/gtest.h>

namespace folixa::serve {
namespace {

TEST(ParseBuildOutput, PlainEchoAndCaret) {
  const BuildReport report = parse_build_output(
      "folixa paginas/index.txt -> salida/index.html\n"
      "paginas/index.txt:3:6: warning: 'cabeza' no es ninguna macro\n"
      "hola @cabeza;\n"
      "     ^\n"
      "make: *** [Makefile:34: check] Error 1\n");
  ASSERT_EQ(report.findings.size(), 1U);
  const Finding& f = report.findings[0];
  EXPECT_EQ(f.file, "paginas/index.txt");
  EXPECT_EQ(f.line, 3);
  EXPECT_EQ(f.col, 6);
  EXPECT_EQ(f.severity, "warning");
  EXPECT_EQ(f.text, "'cabeza' no es ninguna macro");
  EXPECT_EQ(f.source, "hola @cabeza;");
  EXPECT_EQ(f.caret, "     ^");
  EXPECT_EQ(report.rest,
            "folixa paginas/index.txt -> salida/index.html\n"
            "make: *** [Makefile:34: check] Error 1\n");
}

TEST(ParseBuildOutput, GutterIsTakenOffBothLines) {
  const BuildReport report = parse_build_output(
      "macros.txt:12:3: error: la definición no termina\r\n"
      "   12 | @macro pie\r\n"
      "      |   ^~~~~\r\n"
      "paginas/a.txt:1:1: note: desde aquí\n"
      "    1 | @pie;\n"
      "      | ^\n");
  ASSERT_EQ(report.findings.size(), 2U);
  EXPECT_EQ(report.findings[0].source, "@macro pie");
  EXPECT_EQ(report.findings[0].caret, "  ^~~~~");
  EXPECT_EQ(report.findings[0].severity, "error");
  EXPECT_EQ(report.findings[1].severity, "note");
  EXPECT_EQ(report.findings[1].source, "@pie;");
  EXPECT_EQ(report.findings[1].caret, "^");
  EXPECT_EQ(report.rest, "");
}

TEST(ParseBuildOutput, FindingsWithoutEchoAndLinesThatOnlyLookLikeOne) {
  const BuildReport report = parse_build_output(
      "a:b.txt:7:2: error: un nombre con dos puntos\n"  // a file name holding a colon
      "c.txt:1:1: error: sin línea\n"                   // followed by another finding
      "d.txt:2:3: warning: la última, sin eco\n"
      "Makefile:34: recipe for target 'check' failed\n"  // no column
      "x.txt:1:2: fatal: not a severity we know\n"
      "x.txt:1:: error: no column\n"
      ":1:2: error: no file\n");
  ASSERT_EQ(report.findings.size(), 3U);
  EXPECT_EQ(report.findings[0].file, "a:b.txt");
  EXPECT_EQ(report.findings[0].line, 7);
  EXPECT_EQ(report.findings[0].source, "");
  EXPECT_EQ(report.findings[1].file, "c.txt");
  EXPECT_EQ(report.findings[1].source, "");  // the next line is a finding, not its echo
  EXPECT_EQ(report.findings[2].text, "la última, sin eco");
  EXPECT_EQ(report.rest,
            "Makefile:34: recipe for target 'check' failed\n"
            "x.txt:1:2: fatal: not a severity we know\n"
            "x.txt:1:: error: no column\n"
            ":1:2: error: no file\n");
}

TEST(ParseBuildOutput, AnEchoWithoutCaretStaysInTheRest) {
  const BuildReport report = parse_build_output(
      "p.txt:1:1: error: algo\n"
      "una línea cualquiera\n"
      "otra\n");
  ASSERT_EQ(report.findings.size(), 1U);
  EXPECT_EQ(report.findings[0].source, "");
  EXPECT_EQ(report.rest, "una línea cualquiera\notra\n");
}

}  // namespace
}  // namespace folixa::serve
