// folixa-check as a program: its command line, its exit status and its output.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "e2e/harness.h"

namespace folixa {
namespace {

using test_support::kSanitized;
using test_support::Outcome;
using test_support::Sandbox;

const std::string kCheck = FOLIXA_CHECK_BIN;

const std::string kMacros =
    "#vorne file#\r\n@macro cabecera\r\n@pars 1\r\n<h1>@par1;</h1>\r\n@end macro\r\n";

TEST(Check, TheExitStatusTellsErrorsWarningsAndBadCommandLines) {
  const struct {
    std::string what;
    std::vector<std::string> arguments;
    int status;
    bool prints;  // findings on standard output
  } cases[] = {
      {"a clean page", {"m.txt", "clean.txt"}, 0, false},
      {"the macro file alone", {"m.txt"}, 0, false},
      {"a warning", {"m.txt", "warning.txt"}, 0, true},
      {"a warning under -Werror", {"-Werror", "m.txt", "warning.txt"}, 1, true},
      {"-Werror anywhere", {"m.txt", "warning.txt", "-Werror"}, 1, true},
      {"-Werror on a clean page", {"-Werror", "m.txt", "clean.txt"}, 0, false},
      {"an error", {"m.txt", "clean.txt", "error.txt"}, 1, true},
      {"a missing page", {"m.txt", "missing.txt"}, 1, true},
      {"a missing macro file", {"missing.txt"}, 1, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Sandbox box;
    box.write("m.txt", kMacros);
    box.write("clean.txt", "@cabecera{Inicio}\r\n<p>a@@b.com</p>\r\n");
    box.write("warning.txt", "hola @cabeza;\r\n");
    box.write("error.txt", "mail: a@b.com\r\n");
    const Outcome outcome = box.run(kCheck, c.arguments);
    EXPECT_EQ(outcome.status, c.status);
    EXPECT_EQ(!outcome.console.empty(), c.prints) << outcome.console;
    EXPECT_EQ(outcome.errors, "");
  }
}

TEST(Check, ABadCommandLineShowsTheUsageOnStandardError) {
  Sandbox box;
  const std::string usage = "uso: folixa-check [OPCIÓN...] MACROS [PÁGINA...]\n";
  for (const auto& [arguments, first_line] :
       std::vector<std::pair<std::vector<std::string>, std::string>>{
           {{}, "folixa-check: falta el fichero de macros\n"},
           {{"-Werror"}, "folixa-check: falta el fichero de macros\n"},
           {{"-x", "m.txt"}, "folixa-check: opción desconocida: -x\n"},
           {{"m.txt", "--Werror"}, "folixa-check: opción desconocida: --Werror\n"},
           {{"-fdiagnostics-column-unit=bytes", "m.txt"},
            "folixa-check: valor no válido en la opción: -fdiagnostics-column-unit=bytes\n"}}) {
    const Outcome outcome = box.run(kCheck, arguments);
    EXPECT_EQ(outcome.status, 2);
    EXPECT_EQ(outcome.console, "");
    EXPECT_EQ(outcome.errors, first_line + usage);
  }
  Outcome outcome = box.run(kCheck, {"--version"});
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(outcome.console, "folixa-check 1.0.0\n");
  outcome = box.run(kCheck, {"--help"});
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(outcome.console.rfind(usage, 0), 0U) << outcome.console;
}

TEST(Check, FindingsNameTheFilesAsGiven) {
  Sandbox box;
  box.write("sub/m.txt", kMacros);
  box.write("sub/p.txt", "uno\r\ndos @cabeza; tres\r\n");
  const Outcome outcome = box.run(kCheck, {"sub/m.txt", "./sub/p.txt", "nada.txt"});
  EXPECT_EQ(outcome.status, 1);
  EXPECT_EQ(outcome.console,
            "./sub/p.txt:2:5: warning: 'cabeza' no es ninguna macro: folixa escribe '@cabeza;' "
            "tal cual; ¿querías decir 'cabecera'?\n"
            "    2 | dos @cabeza; tres\n"
            "      |     ^\n"
            "nada.txt:1:1: error: no se puede abrir la página: no existe\n");
  box.write("m2.txt", "#vorne file# \r\n");
  EXPECT_EQ(box.run(kCheck, {"m2.txt", "sub/p.txt"}).console,
            "m2.txt:1:1: error: la primera línea tiene blancos al final: la primera línea debe "
            "ser exactamente '#vorne file#', en minúsculas, sin blancos al final y sin marca de "
            "orden de bytes (BOM) al principio\n"
            "    1 | #vorne file# \n"
            "      | ^\n"
            "m2.txt:1:1: note: folixa se detiene aquí: el resto del fichero de macros y las "
            "páginas no se comprueban\n"
            "    1 | #vorne file# \n"
            "      | ^\n");
  // A name with a newline or an escape byte keeps the FILE:LINE:COL form of one line.
  box.write("a\nb\x1B.txt", "@x;");
  EXPECT_EQ(box.run(kCheck, {"-fno-diagnostics-show-caret", "sub/m.txt", "a\nb\x1B.txt"}).console,
            "a\\x0Ab\\x1B.txt:1:1: warning: 'x' no es ninguna macro: folixa escribe '@x;' tal "
            "cual; defínela en el fichero de macros o escribe @@ si querías una @ literal\n");
}

// With -fdiagnostics-parseable-fixits each edit of a finding's fixes follows it as GCC
// writes one: half-open ranges, the file name and the new text in quotes with GCC's escapes
// (backslash, quote, newline, and three octal digits for each byte that is no printable ASCII).
TEST(Check, ParseableFixitsFollowTheirFindingQuotedAsGccQuotes) {
  Sandbox box;
  box.write("m.txt",
            "#vorne file#\r\n@macro cabecera\r\n<h1>@par1;</h1>\r\n@end macro\r\n"
            "@macro ni\xC3\xB1o\r\nx\r\n@end macro\r\n");
  box.write("a\\b \"c\".txt", "dos @cabeza; @nino;\r\n");
  const Outcome page = box.run(kCheck, {"-fdiagnostics-parseable-fixits",
                                        "-fno-diagnostics-show-caret", "m.txt", "a\\b \"c\".txt"});
  EXPECT_EQ(page.console,
            "a\\b \"c\".txt:1:5: warning: 'cabeza' no es ninguna macro: folixa escribe '@cabeza;' "
            "tal cual; ¿querías decir 'cabecera'?\n"
            "fix-it:\"a\\\\b \\\"c\\\".txt\":{1:6-1:12}:\"cabecera\"\n"
            "a\\b \"c\".txt:1:14: warning: 'nino' no es ninguna macro: folixa escribe '@nino;' tal "
            "cual; ¿querías decir 'niño'?\n"
            "fix-it:\"a\\\\b \\\"c\\\".txt\":{1:15-1:19}:\"ni\\303\\261o\"\n");
  box.write("abierta.txt", "#vorne file#\r\n@macro abierta\r\nsin fin\r\n");
  const std::string open = box.run(kCheck, {"-fdiagnostics-parseable-fixits",
                                            "-fno-diagnostics-show-caret", "abierta.txt"})
                               .console;
  EXPECT_NE(open.find("\nfix-it:\"abierta.txt\":{4:1-4:1}:\"@end macro\\n\"\n"), std::string::npos)
      << open;
}

// A chain of 40 macros, each invoking the next twice, would write 2^39 copies: it is checked
// without being expanded.
TEST(Check, AnExponentialChainIsCheckedWithoutExpandingIt) {
  std::string macros = "#vorne file#\n";
  for (int i = 1; i < 40; ++i) {
    macros += "@macro m" + std::to_string(i) + "\n@m" + std::to_string(i + 1) + ";@m" +
              std::to_string(i + 1) + ";\n@end macro\n";
  }
  macros += "@macro m40\nhoja\n@end macro\n";
  Sandbox box;
  box.write("m.txt", macros);
  box.write("p.txt", "@m1; @m20;");
  const Outcome outcome = box.run(kCheck, {"m.txt", "p.txt"});
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(outcome.console,
            "p.txt:1:1: warning: esta expansión escribiría 2199023255552 bytes, más de 1 GiB\n"
            "    1 | @m1; @m20;\n"
            "      | ^\n");
}

// Columns as each editor reads them: display columns by default, bytes when asked.
TEST(Check, ColumnsCountCharactersOrBytes) {
  Sandbox box;
  box.write("m.txt", kMacros);
  box.write("p.txt", "\tniño @cabeza;\r\n");
  EXPECT_EQ(box.run(kCheck, {"m.txt", "p.txt"}).console.substr(0, 12), "p.txt:1:14: ");
  EXPECT_EQ(
      box.run(kCheck, {"-fdiagnostics-column-unit=byte", "m.txt", "p.txt"}).console.substr(0, 12),
      "p.txt:1:8: w");
}

// As folixa: a SOURCE_DATE_EPOCH it refuses stops the check.
TEST(Check, AnInvalidSourceDateEpochIsAnError) {
  Sandbox box;
  box.write("m.txt", kMacros);
  box.write("p.txt", "@fecha;\r\n");
  const Outcome outcome = box.run(kCheck, {"m.txt", "p.txt"}, "", {"SOURCE_DATE_EPOCH=ayer"});
  EXPECT_EQ(outcome.status, 1);
  EXPECT_EQ(outcome.console, "");
  EXPECT_EQ(outcome.errors, "folixa-check: SOURCE_DATE_EPOCH no es válida: ayer\n");
  EXPECT_EQ(box.run(kCheck, {"m.txt", "p.txt"}, "", {"SOURCE_DATE_EPOCH=0"}).status, 0);
}

// Output that cannot be written stops the check at once, with status 1: a page whose whole
// check takes minutes ends within its CPU limit, a hang guard, once its reader has gone.
TEST(Check, OutputThatCannotBeWrittenStopsTheCheck) {
  Sandbox box;
  std::string macros = "#vorne file#\n";
  for (int i = 0; i < 20000; ++i) macros += "@macro m" + std::to_string(i) + "\nx\n@end macro\n";
  box.write("m.txt", macros);
  std::string page;
  for (int i = 0; i < 2'000'000; ++i) page += "@n" + std::to_string(i) + ";\n";
  box.write("p.txt", page);
  Outcome outcome = box.run_into_broken_pipe(
      "/bin/sh", {"-c", "ulimit -t 30 && exec \"$0\" m.txt p.txt", kCheck}, 1);
  EXPECT_EQ(outcome.status, 1);
  EXPECT_EQ(outcome.errors, "folixa-check: no se puede escribir la salida\n");
  outcome =
      box.run("/bin/sh", {"-c", "ulimit -t 30 && exec \"$0\" m.txt p.txt > /dev/full", kCheck});
  EXPECT_EQ(outcome.status, 1);
  EXPECT_EQ(outcome.errors, "folixa-check: no se puede escribir la salida\n");
}

// Past ten alike findings in a file, the rest are counted in one closing note.
TEST(Check, AlikeFindingsPastTheTenthAreCounted) {
  Sandbox box;
  box.write("m.txt", kMacros);
  std::string page;
  for (int i = 0; i < 1000; ++i) page += "a@b.c ";
  box.write("p.txt", page);
  const Outcome outcome = box.run(kCheck, {"-fno-diagnostics-show-caret", "m.txt", "p.txt"});
  EXPECT_EQ(outcome.status, 1);
  std::size_t lines = 0;
  for (const char byte : outcome.console) lines += byte == '\n' ? 1 : 0;
  EXPECT_EQ(lines, 11U) << outcome.console;
  EXPECT_NE(outcome.console.find("p.txt:1:62: note: y 990 más como esta: invocación mal formada"),
            std::string::npos)
      << outcome.console;
}

// The files that cannot be read, each with its reason.
TEST(Check, WhatCannotBeReadSaysWhy) {
  Sandbox box;
  box.write("m.txt", kMacros);
  box.write("p.txt", "hola\r\n");
  std::filesystem::create_symlink("bucle", box.dir() / "bucle");
  Outcome outcome = box.run(kCheck, {"m.txt", "bucle"});
  EXPECT_EQ(outcome.status, 1);
  EXPECT_EQ(outcome.console,
            "bucle:1:1: error: no se puede abrir la página: demasiados enlaces simbólicos\n");
  // The macro file's first read fails.
  outcome = box.run_with_faults(kCheck, {"m.txt", "p.txt"}, {"FOLIXA_FAULT_READ=m.txt:1"});
  EXPECT_EQ(outcome.status, 1);
  EXPECT_EQ(outcome.console.rfind("m.txt:1:1: error: no se puede leer el fichero de macros: ", 0),
            0U)
      << outcome.console;
}

// A macro file is read to its end, however many blocks it takes: a definition past the
// first 64 KiB is known, and a finding in it has its true line.
TEST(Check, AMacroFileOverTheFirstBlockIsReadWhole) {
  Sandbox box;
  std::string macros = "#vorne file#\r\n";
  for (int line = 0; line < 4000; ++line) macros += "un comentario de veinticinco\r\n";
  macros += "@macro tarde\r\n<p>@lejos;</p>\r\n@end macro\r\n";
  ASSERT_GT(macros.size(), std::size_t{70000});
  box.write("m.txt", macros);
  box.write("p.txt", "@tarde;\r\n");
  const Outcome outcome = box.run(kCheck, {"-fno-diagnostics-show-caret", "m.txt", "p.txt"});
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(outcome.console.find("tarde' no es"), std::string::npos) << outcome.console;
  EXPECT_NE(outcome.console.find("m.txt:4003:4: warning: 'lejos' no es ninguna macro"),
            std::string::npos)
      << outcome.console;
}

// Where a finding stands is found without an index of every line: a page of 20 million
// lines with one finding at its end is checked in little more memory than the page takes
// (an index of 8 bytes a line would need 160 MB).
TEST(Check, FindingALineCostsLittleMemory) {
  if (kSanitized) GTEST_SKIP() << "the sanitizers need more address space than the limit allows";
  Sandbox box;
  box.write("m.txt", kMacros);
  box.write("p.txt", std::string(20'000'000, '\n') + "@x;");
  const Outcome outcome = box.run(
      "/bin/sh",
      {"-c", "ulimit -v 100000 && exec \"$0\" -fno-diagnostics-show-caret m.txt p.txt", kCheck});
  EXPECT_EQ(outcome.status, 0) << outcome.errors;
  EXPECT_EQ(outcome.console.rfind("p.txt:20000001:1: warning: 'x' no es ninguna macro", 0), 0U)
      << outcome.console;
}

// Out of memory: a message and status 1, never an abort.
TEST(Check, NoMemoryIsReportedNeverAnAbort) {
  if (kSanitized) GTEST_SKIP() << "the sanitizers need more address space than the limits allow";
  Sandbox box;
  box.write("m.txt", kMacros);
  std::string page;
  for (int i = 0; i < 20000; ++i) page += "@n" + std::to_string(i) + ";\n";
  box.write("p.txt", page);
  bool reported = false;
  for (int limit = 3000; limit <= 12000; limit += 500) {
    const Outcome outcome = box.run(
        "/bin/sh",
        {"-c", "ulimit -v " + std::to_string(limit) + " && exec \"$0\" m.txt p.txt", kCheck});
    if (outcome.status == 127) continue;  // the loader found no room for the program
    SCOPED_TRACE(limit);
    ASSERT_TRUE(outcome.status == 0 || outcome.status == 1) << outcome.status;
    if (outcome.errors == "folixa-check: no hay memoria\n") reported = true;
  }
  EXPECT_TRUE(reported);
}

}  // namespace
}  // namespace folixa
