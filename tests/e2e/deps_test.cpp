// folixa-deps: folixa's run, then the page's make rule on standard output; the page's
// findings on standard error.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "check/printable.h"
#include "e2e/harness.h"

namespace folixa {
namespace {

using namespace std::string_literals;
using test_support::HeldRun;
using test_support::kSanitized;
using test_support::Outcome;
using test_support::Sandbox;

const std::string kDeps = FOLIXA_DEPS_BIN;
const std::string kFolixa = FOLIXA_BIN;

// The lines of `findings` that are not echoed page lines, each cut to as much of it as
// `expected` (its lines, each the start of one) holds: enough to tell each finding.
std::string finding_lines(const std::string& findings, const std::string& expected) {
  std::vector<std::string> wanted;
  for (std::size_t start = 0; start < expected.size();) {
    const std::size_t end = expected.find('\n', start);
    wanted.push_back(expected.substr(start, end - start));
    start = end + 1;
  }
  std::string lines;
  std::size_t index = 0;
  for (std::size_t start = 0; start < findings.size();) {
    std::size_t end = findings.find('\n', start);
    if (end == std::string::npos) end = findings.size();
    std::string line = findings.substr(start, end - start);
    start = end + 1;
    if (line.empty() || line.front() == ' ') continue;  // the gutter of an echoed line
    if (index < wanted.size() && line.starts_with(wanted[index])) line = wanted[index];
    ++index;
    lines += line + "\n";
  }
  return lines;
}

// One run of each program on the same files: folixa-deps says on standard error what
// folixa-check says of the page, or why the run stopped. A clean page is written as folixa
// writes it, with its status; a page with an error fails and leaves the destination as it
// was, and its rule is written all the same, so that make builds it again; -fpermissive
// gives folixa's page and status back.
TEST(Deps, WritesThePageAsFolixaDoes) {
  const std::string macros =
      "#vorne file#\r\n@macro menu\r\n@pars 1\r\n<nav>@par1; @fichero{menu.html}</nav>\r\n"
      "@end macro\r\n@macro a\r\n@b;\r\n@end macro\r\n@macro b\r\nB@a;\r\n@end macro\r\n";
  const struct {
    std::string what;
    std::map<std::string, std::string> files;
    std::vector<std::string> arguments;
    std::vector<std::string> environment;
    std::string rule;    // empty: none
    std::string errors;  // the start of each line of standard error that is no echoed line
    int status = 0;
    bool written = true;  // the files left are folixa's
  } cases[] = {
      {"a clean page",
       {{"m.txt", macros},
        {"in.txt", "@menu{x}\r\n@fecha; @fichero{menu.html}\r\n"},
        {"menu.html", "<a href=\"/\">Inicio</a>\r\n"},
        {"out.html", "old page"}},
       {"in.txt", "m.txt", "out.html"},
       {"SOURCE_DATE_EPOCH=1767139199"},
       "out.html: in.txt m.txt menu.html\nmenu.html:\n",
       ""},
      {"a complete run with findings, a missing fragment in its rule",
       {{"m.txt", macros},
        {"in.txt", "@menu{x,y}\r\n@fecha; @fichero{menu.html}@fichero{falta.html}\r\n"},
        {"menu.html", "<a href=\"/\">Inicio</a>\r\n"},
        {"out.html", "old page"}},
       {"in.txt", "m.txt", "out.html"},
       {"SOURCE_DATE_EPOCH=1767139199"},
       "out.html: in.txt m.txt menu.html falta.html\nmenu.html:\nfalta.html:\n",
       "in.txt:1:1: error: la macro 'menu' declara 1 parámetro y aquí recibe 2\n"
       "m.txt:3:1: note: 'menu' se declara aquí\n"
       "in.txt:2:28: error: no se puede incluir 'falta.html': no existe\n",
       1,
       false},
      {"the same with -fpermissive",
       {{"m.txt", macros},
        {"in.txt", "@menu{x,y}\r\n@fecha; @fichero{menu.html}@fichero{falta.html}\r\n"},
        {"menu.html", "<a href=\"/\">Inicio</a>\r\n"},
        {"out.html", "old page"}},
       {"-fpermissive", "in.txt", "m.txt", "out.html"},
       {"SOURCE_DATE_EPOCH=1767139199"},
       "out.html: in.txt m.txt menu.html falta.html\nmenu.html:\nfalta.html:\n",
       "in.txt:1:1: error: la macro 'menu' declara 1 parámetro y aquí recibe 2\n"
       "m.txt:3:1: note: 'menu' se declara aquí\n"
       "in.txt:2:28: error: no se puede incluir 'falta.html': no existe\n"},
      {"a run that stops while expanding",
       {{"m.txt", macros}, {"in.txt", "antes @a; despues"}},
       {"in.txt", "m.txt", "out.html"},
       {},
       "out.html: in.txt m.txt\n",
       "m.txt:10:2: error: recursión infinita: a > b > a\n"
       "m.txt:7:1: note: 'a' invoca 'b' aquí\n"
       "in.txt:1:7: note: en la expansión de 'a', invocada aquí\n",
       1},
      // A build that checks the macro file in a step of its own: each page says only what
      // is about it, and what stops folixa at its invocation.
      {"with the macro file checked on its own, a body's mistake is left to that check",
       {{"m.txt", macros + "@macro pie\r\nwebmaster@example.org\r\n@end macro\r\n"},
        {"in.txt", "x @pie; y"},
        {"out.html", "old page"}},
       {"-fmacros-checked", "in.txt", "m.txt", "out.html"},
       {},
       "out.html: in.txt m.txt\n",
       ""},
      {"with the macro file checked on its own, a recursion is said at the page",
       {{"m.txt", macros}, {"in.txt", "antes @a; despues"}, {"out.html", "old page"}},
       {"-fmacros-checked", "in.txt", "m.txt", "out.html"},
       {},
       "out.html: in.txt m.txt\n",
       "in.txt:1:7: error: folixa se detiene aquí: la expansión de 'a' llega a una recursión "
       "infinita (la comprobación del fichero de macros dice dónde)\n",
       1,
       false},
      {"a destination that cannot be created",
       {{"m.txt", macros}, {"in.txt", "x"}},
       {"in.txt", "m.txt", "nodir/out.html"},
       {},
       "",
       "folixa-deps: error: no se puede crear 'nodir/out.html'\n",
       1},
      {"a missing source",
       {{"m.txt", macros}, {"out.html", "old page"}},
       {"in.txt", "m.txt", "out.html"},
       {},
       "",
       "in.txt:1:1: error: no se puede abrir la página: no existe\n",
       1},
      {"a macro file folixa refuses",
       {{"m.txt", "#vorne file# \r\n"}, {"in.txt", "x"}},
       {"in.txt", "m.txt", "out.html"},
       {},
       "",
       "m.txt:1:1: error: la primera línea tiene blancos al final\n"
       "m.txt:1:1: note: folixa se detiene aquí\n",
       1},
      {"an invalid SOURCE_DATE_EPOCH",
       {{"m.txt", macros}, {"in.txt", "@fecha;"}},
       {"in.txt", "m.txt", "out.html"},
       {"SOURCE_DATE_EPOCH=ayer"},
       "",
       "folixa-deps: error: SOURCE_DATE_EPOCH no es válida: ayer\n",
       1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Sandbox plain;
    const Sandbox deps;
    for (const auto& [name, bytes] : c.files) {
      plain.write(name, bytes);
      deps.write(name, bytes);
    }
    std::vector<std::string> files = c.arguments;
    if (files.front().starts_with('-')) files.erase(files.begin());
    const Outcome by_folixa = plain.run(kFolixa, files, "", c.environment);
    const Outcome by_deps = deps.run(kDeps, c.arguments, "", c.environment);
    EXPECT_EQ(by_deps.status, c.status);
    if (c.written) {
      EXPECT_EQ(by_deps.status, by_folixa.status);
    }
    EXPECT_EQ(finding_lines(by_deps.errors, c.errors), c.errors) << by_deps.errors;
    EXPECT_EQ(by_deps.console, c.rule);
    if (c.written) {
      ASSERT_EQ(deps.listing(), plain.listing());
      for (const std::string& name : plain.listing()) {
        EXPECT_EQ(deps.read(name), plain.read(name));
      }
      continue;
    }
    // Untouched: make's .DELETE_ON_ERROR keeps it too.
    for (const auto& [name, bytes] : c.files) EXPECT_EQ(deps.read(name), bytes) << name;
  }
}

// What stops a run besides a finding is one line in GCC's form, and no rule, the page left
// as it was.
void expect_stopped(const Sandbox& box, const Outcome& outcome, const std::string& line) {
  EXPECT_EQ(outcome.status, 1);
  EXPECT_EQ(outcome.errors, "folixa-deps: error: " + line + "\n");
  EXPECT_EQ(outcome.console, "");
  EXPECT_EQ(box.read("out.html"), "old page");
}

// A page that cannot be written, a source that another program changes meanwhile.
TEST(Deps, WhatStopsTheRunSaysWhyInOneLine) {
  {
    SCOPED_TRACE("a page that cannot be written");
    Sandbox box;
    box.write("m.txt", "#vorne file#\r\n");
    box.write("in.txt", "texto");
    box.write("out.html", "old page");
    expect_stopped(box,
                   box.run_with_faults(kDeps, {"in.txt", "m.txt", "out.html"},
                                       {"FOLIXA_FAULT_WRITE=out.html:1"}),
                   "no se puede escribir 'out.html'");
  }
  {
    SCOPED_TRACE("a source changed during the run");
    Sandbox box;
    box.write("m.txt", "#vorne file#\r\n");
    box.write("in.txt", std::string(3U << 20U, 'x'));
    box.write("out.html", "old page");
    HeldRun run(box, kDeps, {"in.txt", "m.txt", "out.html"}, ".folixa-", 2);
    ASSERT_TRUE(run.held());
    ASSERT_EQ(box.run("/bin/sh", {"-c", "printf y >> in.txt"}).status, 0);
    expect_stopped(box, run.finish(), "otro programa ha cambiado 'in.txt' mientras se expandía");
  }
}

TEST(Deps, NoMemoryIsReportedInOneLine) {
  if (kSanitized) GTEST_SKIP() << "the sanitizers need more address space than the limits allow";
  Sandbox box;
  std::string macros = "#vorne file#\r\n";
  for (int i = 0; i < 300000; ++i)
    macros += "@macro m" + std::to_string(i) + "\r\nx\r\n@end macro\r\n";
  box.write("m.txt", macros);
  box.write("in.txt", "@m1;");
  box.write("out.html", "old page");
  bool reported = false;
  for (int limit = 20000; limit <= 200000 && !reported; limit += 10000) {
    const Outcome outcome = box.run(
        "/bin/sh",
        {"-c", "ulimit -v " + std::to_string(limit) + " && exec \"$0\" in.txt m.txt out.html",
         kDeps});
    if (outcome.status == 127 || outcome.status == 0) continue;
    SCOPED_TRACE(limit);
    expect_stopped(box, outcome, "no hay memoria");
    reported = outcome.errors == "folixa-deps: error: no hay memoria\n";
  }
  EXPECT_TRUE(reported);
}

// With -Werror a warning fails the page as an error does: nothing is written but its rule.
TEST(Deps, WerrorMakesAWarningFailThePage) {
  Sandbox box;
  box.write("m.txt", "#vorne file#\n@macro pie\nfin\n@end macro\n");
  box.write("aviso.txt", "hola @piee;");
  box.write("bien.txt", "hola @pie;");
  box.write("out.html", "old page");
  Outcome outcome = box.run(kDeps, {"-Werror", "aviso.txt", "m.txt", "out.html"});
  EXPECT_EQ(outcome.status, 1);
  EXPECT_EQ(outcome.console, "out.html: aviso.txt m.txt\n");
  const std::string warning =
      "aviso.txt:1:6: warning: 'piee' no es ninguna macro: folixa escribe '@piee;' tal cual; "
      "¿querías decir 'pie'?\n";
  EXPECT_EQ(finding_lines(outcome.errors, warning), warning);
  EXPECT_EQ(box.read("out.html"), "old page");
  // Without it, the warning is shown and the page written; a clean page says nothing.
  outcome = box.run(kDeps, {"aviso.txt", "m.txt", "out.html"});
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(box.read("out.html"), "hola @piee;");
  outcome = box.run(kDeps, {"bien.txt", "m.txt", "out.html", "-Werror"});
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(outcome.errors, "");
  EXPECT_EQ(box.read("out.html"), "hola fin");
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
  // The page's rule, then an empty rule for every included file; a missing one is named
  // last, so that the page is built again once it exists. The missing file is an error: the
  // page is not written, and its rule is the same.
  const std::string rule =
      "out\\ dir/out.html: in.txt m.txt parts/head.html a\\ b.html c$$\\#.html "
      "missing.html\n"
      "parts/head.html:\na\\ b.html:\nc$$\\#.html:\nmissing.html:\n";
  const std::string error = "in.txt:1:32: error: no se puede incluir 'missing.html': no existe\n";
  Outcome outcome = box.run(kDeps, {"in.txt", "m.txt", "out dir/out.html"});
  EXPECT_EQ(outcome.status, 1);
  EXPECT_EQ(outcome.console, rule);
  EXPECT_EQ(finding_lines(outcome.errors, error), error);
  EXPECT_FALSE(box.exists("out dir/out.html"));
  outcome = box.run(kDeps, {"-fpermissive", "in.txt", "m.txt", "out dir/out.html"});
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(outcome.console, rule);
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

TEST(Deps, ABadCommandLineShowsItsOwnUsage) {
  Sandbox box;
  const std::string usage = "uso: folixa-deps [OPCIÓN...] ORIGEN MACROS DESTINO\n";
  for (const auto& [arguments, first_line] :
       std::vector<std::pair<std::vector<std::string>, std::string>>{
           {{}, "folixa-deps: faltan ficheros: hacen falta ORIGEN, MACROS y DESTINO\n"},
           {{"in.txt"}, "folixa-deps: faltan ficheros: hacen falta ORIGEN, MACROS y DESTINO\n"},
           {{"-x", "a", "b", "c"}, "folixa-deps: opción desconocida: -x\n"}}) {
    const Outcome outcome = box.run(kDeps, arguments);
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.console, "");
    EXPECT_EQ(outcome.errors, first_line + usage);
  }
  const Outcome outcome = box.run(kDeps, {"--help"});
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(outcome.errors.rfind(usage, 0), 0U) << outcome.errors;
}

// A rule that cannot be written is an error: the page is written, the rule is not, and make
// must not take the page for up to date.
TEST(Deps, ARuleThatCannotBeWrittenIsAnError) {
  Sandbox box;
  box.write("m.txt", "#vorne file#\n");
  box.write("in.txt", "x");
  const Outcome outcome =
      box.run("/bin/sh", {"-c", "exec \"$0\" in.txt m.txt out.html > /dev/full", kDeps});
  EXPECT_EQ(outcome.status, 1);
  EXPECT_EQ(outcome.errors,
            "folixa-deps: error: no se puede escribir la regla en la salida est\u00e1ndar\n");
}

// Sets the modification time of `name` to `year`-01-01.
void age(const Sandbox& box, const std::string& name, int year) {
  const std::chrono::sys_seconds day =
      std::chrono::sys_days(std::chrono::year(year) / std::chrono::January / std::chrono::day(1));
  const auto at = std::chrono::file_clock::from_sys(day);
  std::filesystem::last_write_time(box.dir() / name, at);
}

// The rule, read by GNU make itself: the page is up to date while every file it was made
// from is older, even when files that a wrong reading of a name would find (a wildcard's
// matches, the pieces of a split name) are newer; and touching the named file alone makes
// it stale.
TEST(Deps, MakeReadsBackExactlyTheFilesNamed) {
  const struct {
    std::string fragment;  // included by the page
    std::string page;      // the destination, the rule's target
    std::vector<std::string> decoys;
  } cases[] = {
      {"a b.html", "out.html", {"a", "b.html"}},
      {"c#.html", "out.html", {"c"}},
      {"d$x.html", "out.html", {"d.html"}},
      {"50%.html", "out.html", {}},
      {"e*.html", "out.html", {"eX.html"}},
      {"f?.html", "out.html", {"fX.html"}},
      {"g[1].html", "out.html", {"g1.html"}},
      {"h:i.html", "out.html", {"h", "i.html"}},
      {"j|k.html", "out.html", {"j", "k.html"}},
      {"l\\ m.html", "out.html", {"l\\", "m.html", "l m.html"}},
      {"n\\#.html", "out.html", {"n\\"}},
      {"p(1).html", "out.html", {"p"}},
      {"q]r.html", "out.html", {}},
      {"part.html", "o 1.html", {"o", "1.html"}},
      {"part.html", "o%2.html", {}},
      {"part.html", "o|3.html", {"o", "3.html"}},
      {"part.html", "o:4.html", {"o", "4.html"}},
      {"part.html", "o#5.html", {"o"}},
      {"part.html", "o*6.html", {"oX6.html"}},
      {"part.html", "o\\:7.html", {"o\\", "7.html"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fragment + " in " + c.page);
    Sandbox box;
    box.write("m.txt", "#vorne file#\n");
    box.write("in.txt", "@fichero{" + c.fragment + "}");
    box.write(c.fragment, "fragmento");
    const Outcome deps = box.run(kDeps, {"in.txt", "m.txt", c.page});
    ASSERT_EQ(deps.status, 0) << deps.errors;
    box.write("page.d", deps.console);
    ASSERT_EQ(box.run(FOLIXA_BIN, {"in.txt", "m.txt", c.page}).status, 0);
    // Every target gets a recipe that does nothing, so that make -q can tell it stale.
    box.write("Makefile", "include page.d\n%::\n\t@:\n");
    for (const std::string& name : {"in.txt"s, "m.txt"s, c.fragment, "page.d"s, "Makefile"s}) {
      age(box, name, 2000);
    }
    age(box, c.page, 2010);
    for (const std::string& decoy : c.decoys) {
      box.write(decoy, "");
      age(box, decoy, 2020);
    }
    const std::vector<std::string> query = {"-q", "--", c.page};
    Outcome make = box.run("make", query);
    EXPECT_EQ(make.status, 0) << deps.console << make.errors;
    age(box, c.fragment, 2030);
    make = box.run("make", query);
    EXPECT_EQ(make.status, 1) << deps.console << make.errors;
    // The fragment's empty rule names it exactly too: once the fragment is deleted, make
    // still finds a rule for it rather than stopping.
    std::filesystem::remove(box.dir() / c.fragment);
    box.write("Makefile", "include page.d\n");
    make = box.run("make", query);
    EXPECT_NE(make.status, 2) << deps.console << make.errors;
    EXPECT_EQ(make.errors, "") << deps.console;
  }
}

// A name that make would read as a recipe, an assignment, a home folder or an archive
// member gets no rule at all.
TEST(Deps, NamesMakeCannotHoldStopTheRun) {
  for (const std::string& name : {"a;>PWNED"s, "x=y.html"s, "n\nl.html"s, "~"s, "lib(m.o)"s}) {
    SCOPED_TRACE(name);
    Sandbox box;
    box.write("m.txt", "#vorne file#\n");
    box.write("in.txt", "@fichero{" + name + "}");
    box.write(name, "fragmento");
    const Outcome outcome = box.run(kDeps, {"in.txt", "m.txt", "out.html"});
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.console, "");
    const std::string shown = name == "n\nl.html" ? "n\\x0Al.html" : name;
    EXPECT_TRUE(
        outcome.errors.ends_with("folixa-deps: error: make no admite el nombre: " + shown + "\n"))
        << outcome.errors;
  }
  // The destination and the source too.
  Sandbox box;
  box.write("m.txt", "#vorne file#\n");
  box.write("in;x", "");
  EXPECT_EQ(box.run(kDeps, {"in;x", "m.txt", "out.html"}).status, 1);
  EXPECT_EQ(box.run(kDeps, {"m.txt", "m.txt", "a=b"}).status, 1);
}

// A name of the table below, and where it is tried.
struct MakeName {
  std::string name;
  std::string what;  // how the table made it, for the report
};

std::string shown(const std::string& name) {
  std::ostringstream text;
  for (const char byte : name) {
    const auto code = static_cast<unsigned char>(byte);
    if (code < 0x20 || code >= 0x7F || byte == '\\') {
      text << "\\x"
           << "0123456789abcdef"[code >> 4U] << "0123456789abcdef"[code & 0xFU];
    } else {
      text << byte;
    }
  }
  return text.str();
}

// make's special targets (GNU make 4.4): a rule for one of them changes how make works.
const std::set<std::string> kSpecialTargets = {".PHONY",
                                               ".SUFFIXES",
                                               ".DEFAULT",
                                               ".PRECIOUS",
                                               ".INTERMEDIATE",
                                               ".NOTINTERMEDIATE",
                                               ".SECONDARY",
                                               ".SECONDEXPANSION",
                                               ".DELETE_ON_ERROR",
                                               ".IGNORE",
                                               ".LOW_RESOLUTION_TIME",
                                               ".SILENT",
                                               ".EXPORT_ALL_VARIABLES",
                                               ".NOTPARALLEL",
                                               ".ONESHELL",
                                               ".POSIX",
                                               ".WAIT"};

// Every byte from 1 to 255 at the start, in the middle and at the end of a name ("/" only
// in the middle: it parts folders), make's directives alone and before a byte make takes for
// a blank, names around "&", make's special targets and a library name.
std::vector<MakeName> make_names() {
  std::vector<MakeName> names;
  std::set<std::string> seen;  // "x" + "x" + "y" is "xxy" twice: once is enough
  for (int code = 1; code <= 255; ++code) {
    const std::string byte(1, static_cast<char>(code));
    if (byte != "/") names.push_back({byte + "xy", "byte " + std::to_string(code) + " first"});
    names.push_back({"x" + byte + "y", "byte " + std::to_string(code) + " inside"});
    if (byte != "/") names.push_back({"xy" + byte, "byte " + std::to_string(code) + " last"});
  }
  for (const std::string directive :
       {"define", "endef", "undefine", "override", "export", "unexport", "include", "-include",
        "sinclude", "ifdef", "ifndef", "ifeq", "ifneq", "else", "endif", "vpath", "private", "load",
        "-load"}) {
    for (const std::string after : {"", " x", "\vx", "\fx", "\rx", ":x", "%"}) {
      names.push_back({directive + after, "directive"});
    }
  }
  for (const std::string name : {"&", "a&", "&a", "a &", "a&:b", "a&&", "a\\&", "a&$"}) {
    names.push_back({name, "ampersand"});
  }
  for (const std::string& name : kSpecialTargets) names.push_back({name, "special target"});
  names.push_back({"-lzz", "library"});  // with a libzz.a beside it, which make would pick
  std::erase_if(names, [&seen](const MakeName& name) { return !seen.insert(name.name).second; });
  return names;
}

// What the manual page says make cannot hold, and folixa-deps refuses.
bool refused(const std::string& name, bool target) {
  if (name.find_first_of("\n\t;=") != std::string::npos || name.front() == '~' ||
      name.back() == '\\' || name.back() == ')') {
    return true;
  }
  return kSpecialTargets.contains(name) || (!target && name.starts_with("-l"));
}

// The lines of the files section of `make -p`: one "NAME: PREREQUISITES" a file, every name
// as make holds it.
std::set<std::string> make_files(const Sandbox& box) {
  const Outcome make = box.run("make", {"-p", "-q", "-r", "-f", "Makefile"});
  std::set<std::string> lines;
  if (make.status == 2) return lines;
  std::istringstream database(make.console);
  bool files = false;
  for (std::string line; std::getline(database, line);) {
    if (line == "# Files") files = true;
    if (line.starts_with("# files hash-table stats")) files = false;
    // Comments are "#" and a blank; "#xy: in.txt" is a file.
    if (files && !line.starts_with("# ") && line != "#") lines.insert(line);
  }
  return lines;
}

// Every name is either read back by GNU make itself, from the rule folixa-deps wrote, as
// exactly that file (where a target stands, and where prerequisites stand, amid the line and
// at its end), or refused with "make no admite el nombre" and no rule. The rules of a kind
// are read by one make; one that make cannot read at all is sought out alone.
TEST(Deps, EveryNameIsReadBackByMakeOrRefused) {
  const std::vector<MakeName> names = make_names();
  for (const bool target : {true, false}) {
    SCOPED_TRACE(target ? "as the page" : "as the source and the macro file");
    Sandbox box;
    box.write("in.txt", "x");
    box.write("m.txt", "#vorne file#\n");
    box.write("libzz.a", "");
    std::filesystem::create_directory(box.dir() / "x");
    std::string rules;
    std::map<std::string, std::string> expected;  // a line make must hold, by name
    for (std::size_t k = 0; k < names.size(); ++k) {
      const std::string& name = names[k].name;
      const std::string page = "out" + std::to_string(k) + ".html";
      if (!target) box.write(name, "#vorne file#\n");
      // After "--", a name that starts with "-" is a file, not an option.
      const Outcome deps = target ? box.run(kDeps, {"--", "in.txt", "m.txt", name})
                                  : box.run(kDeps, {"--", name, name, page});
      SCOPED_TRACE(names[k].what + ": " + shown(name));
      if (refused(name, target)) {
        EXPECT_EQ(deps.status, 1);
        EXPECT_EQ(deps.console, "");
        const std::string report =
            "folixa-deps: error: make no admite el nombre: " + check::printable(name) + "\n";
        EXPECT_TRUE(deps.errors.ends_with(report)) << shown(deps.errors);
        continue;
      }
      ASSERT_EQ(deps.status, 0) << shown(deps.errors);
      rules += deps.console;
      std::string line = target ? name : page;
      line += target ? ": in.txt m.txt" : ": " + name;
      if (!target) line += " " + name;
      expected[name] = line;
    }
    box.write("rules.d", rules);
    box.write("Makefile", "nothing:\ninclude rules.d\n");
    std::set<std::string> files = make_files(box);
    for (const auto& [name, line] : expected) {
      if (files.empty()) {
        // Make could not read the rules at all: each is read alone to tell which.
        const Outcome deps = target ? box.run(kDeps, {"--", "in.txt", "m.txt", name})
                                    : box.run(kDeps, {"--", name, name, "alone.html"});
        box.write("rules.d", deps.console);
        const std::set<std::string> alone = make_files(box);
        EXPECT_FALSE(alone.empty()) << "make cannot read " << shown(deps.console);
        continue;
      }
      EXPECT_TRUE(files.contains(line)) << shown(line);
      // A prerequisite that make split or changed would be there under another name.
      EXPECT_TRUE(target || files.contains(name + ":")) << shown(name);
    }
  }
}

}  // namespace
}  // namespace folixa
