// folixa-check's findings: a table of macro files and pages, each with what the checker must
// print (place, severity and the gist of the text), in order.
#include "check/checker.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "check/printer.h"
#include "check/suggest.h"
#include "expander/clock.h"
#include "textio/byte_stream.h"

namespace folixa {
namespace {

using namespace std::string_literals;

const std::string kHeader = "#vorne file#\n";
// Means no page at all, which is not the same as an empty page. It is recognised by its
// characters, as a std::string is compared with it; the leading control byte keeps it unlike the
// pages used here.
constexpr const char* kNoPage = "\x01no page";

// The place has to match whole, severity included, while the fragment only has to occur somewhere
// in the text, so the wording around it may change.
struct Expected {
  std::string place;     // "m:3:5: warning": file (m or p), line, column, severity
  std::string fragment;  // a piece of the text
};

// places[i] and texts[i] come from the same printed line. Source lines and carets are kept in
// output alone, and errors is the report's own count, not one taken from the text.
struct Checked {
  std::vector<std::string> places;
  std::vector<std::string> texts;
  std::string output;
  std::size_t errors = 0;
};

// Checks the macro file `m` (raw bytes) and, unless kNoPage, the page `p` (as read).
Checked check_files(const std::string& macro_file, const std::string& page) {
  StringSink sink;
  check::CompilerFormat printer(sink);
  check::Report report(printer, false);
  // A fixed date keeps the results the same on whatever day the tests run.
  const FixedClock reloj({2025, 12, 30});
  {
    check::SiteCheck site(report, reloj);
    // A macro file that is refused ends the check: neither the page nor finish() follows. The
    // header test relies on this, as it passes the page "@x;", an unknown name, and expects
    // findings in m alone.
    if (site.macro_file("m", macro_file)) {
      if (page != kNoPage) site.page("p", page);
      site.finish();
    }
  }
  // Comes after the site is gone and before the sink is read, so that findings the printer may
  // still hold are part of the output.
  printer.flush();
  Checked checked;
  checked.output = sink.data();
  checked.errors = report.errors();
  // Group 1 is the place with its severity and group 3 the text: "p:1:6: error: ..." gives "p:1:6:
  // error". Source and caret lines start with blanks, so they do not match and are not taken for
  // findings. Static, so that the expression is built once and not for every check.
  static const std::regex kFinding("^([mp]:[0-9]+:[0-9]+: (error|warning|note)): (.*)$");
  std::size_t start = 0;
  while (start < checked.output.size()) {
    const std::size_t end = checked.output.find('\n', start);
    // Without a final newline end is npos, and substr cuts the huge count down to what is left;
    // the step at the bottom then puts start at the end of the output, which stops the loop.
    const std::string line = checked.output.substr(start, end - start);
    std::smatch match;
    if (std::regex_match(line, match, kFinding)) {
      checked.places.push_back(match[1]);
      checked.texts.push_back(match[3]);
    }
    start = end == std::string::npos ? checked.output.size() : end + 1;
  }
  return checked;
}

void expect_findings(const Checked& checked, const std::vector<Expected>& expected) {
  std::vector<std::string> places;
  places.reserve(expected.size());
  for (const Expected& e : expected) places.push_back(e.place);
  // Comparing whole lists makes an extra, a missing or a swapped finding fail. ASSERT leaves this
  // function at once, so below it both lists have the same length and texts[i] exists.
  ASSERT_EQ(checked.places, places) << checked.output;
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_NE(checked.texts[i].find(expected[i].fragment), std::string::npos)
        << "finding " << i << ": " << checked.texts[i];
  }
}

struct CheckCase {
  std::string what;
  std::string macros;  // after the header line
  // Can hold a NUL: the case with "@e\0f" carries the s suffix, which keeps the literal's full
  // length where a plain literal would stop at the NUL.
  std::string page;
  std::vector<Expected> findings;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// CheckCase. A failing case is then shown by its description instead of the object's bytes.
void PrintTo(const CheckCase& c, std::ostream* os) {
  *os << c.what;
}

// The table runs under the suite name Table/Findings, apart from the TEST(Findings, ...) cases
// further down, which use testing::Test as their fixture.
class Findings : public ::testing::TestWithParam<CheckCase> {};

TEST_P(Findings, AreReportedWithTheirPlace) {
  expect_findings(check_files(kHeader + GetParam().macros, GetParam().page), GetParam().findings);
}

// Macros d1 to d`levels`, each invoking the next twice, the last holding `leaf`: an expansion
// that doubles at every level.
std::string doubling(int levels, const std::string& leaf) {
  std::string chain;
  for (int i = 1; i < levels; ++i) {
    chain += "@macro d" + std::to_string(i) + "\n@d" + std::to_string(i + 1) + ";@d" +
             std::to_string(i + 1) + ";\n@end macro\n";
  }
  return chain + "@macro d" + std::to_string(levels) + "\n" + leaf + "\n@end macro\n";
}

const std::string kCabecera = "@macro cabecera\n@pars 1\n<h1>@par1;</h1>\n@end macro\n";
// Behind the header the @pars line is m:3 and the body m:4, where the two references start at
// columns 2 and 9. The places m:3:1, m:4:2 and m:4:9 in the cases below follow from this layout.
const std::string kDos = "@macro dos\n@pars 2\n[@par1;|@par2;]\n@end macro\n";

// Findings are listed in the order printed, with the notes right after the finding they explain. A
// fault in a body is placed in m, and a note tells which invocation led there: "@mal.x" is at
// m:3:5 with its note at p:1:1, and the second "@pie;" adds nothing. GoogleTest numbers the cases
// by position, so one inserted in the middle renumbers those after it.
INSTANTIATE_TEST_SUITE_P(
    Table, Findings,
    ::testing::Values(
        // Pages that check clean print nothing.
        CheckCase{"clean page",
                  kCabecera + kDos,
                  "@cabecera{Inicio} @dos{a,b} a@@b @fecha; @fecha{x}",
                  {}},
        // Malformed invocations, with their reason, in a page and inside a body.
        CheckCase{"a blank in a name",
                  "",
                  "hola @nada x",
                  {{"p:1:6: error", "no puede llevar un blanco"}}},
        CheckCase{"a dot in a name",
                  "",
                  "mail: a@b.com",
                  {{"p:1:8: error",
                    "no puede llevar '.' (un nombre acaba en ';' o '{'); folixa "
                    "suprime '@b.'"}}},
        CheckCase{"a colon, a newline, a NUL",
                  "",
                  "@a:b\n@c\nd @e\0f"s,
                  {{"p:1:1: error", "':'"},
                   {"p:2:1: error", "un salto de línea"},
                   {"p:3:3: error", "un byte NUL"}}},
        CheckCase{"a name of 100 bytes",
                  "",
                  "x @" + std::string(100, 'n') + ";",
                  {{"p:1:3: error", "pasa de 99 bytes"}}},
        CheckCase{"a text that ends inside a name",
                  "",
                  "a\nb@fin",
                  {{"p:2:2: error", "acaba dentro del nombre"}}},
        CheckCase{
            "a list never closed", "", "x\n  @enlace{a,b", {{"p:2:3: error", "no se cierra"}}},
        CheckCase{"malformed inside a body, noted at the invocation",
                  "@macro pie\nfin @mal.x\n@end macro\n",
                  "@pie;\n@pie;",
                  {{"m:3:5: error", "'.'"}, {"p:1:1: note", "en la expansión de 'pie'"}}},
        // Counts.
        CheckCase{"a count that differs from the declared one",
                  kDos,
                  "@dos{a}",
                  {{"p:1:1: error", "declara 2 parámetros y aquí recibe 1"},
                   {"m:3:1: note", "'dos' se declara aquí"},
                   {"m:4:9: warning", "pide el parámetro 2, pero la invocación da 1 valor:"},
                   {"p:1:1: note", "en la expansión de 'dos'"}}},
        CheckCase{"a count that differs inside a body",
                  kDos + "@macro w\n@dos;\n@end macro\n",
                  kNoPage,
                  {{"m:7:1: error", "recibe 0"},
                   {"m:3:1: note", "se declara aquí"},
                   {"m:4:2: warning", "pide el parámetro 1, pero la invocación da 0 valores"},
                   {"m:7:1: note", "en la expansión de 'dos'"},
                   {"m:4:9: warning", "pide el parámetro 2"},
                   {"m:7:1: note", "en la expansión de 'dos'"}}},
        // Inclusions.
        CheckCase{"a file that cannot be included",
                  "",
                  "@fichero{no/such/file.html}",
                  {{"p:1:1: error", "no se puede incluir 'no/such/file.html': no existe"}}},
        CheckCase{
            "a folder cannot be included", "", "@fichero{/}", {{"p:1:1: error", "es una carpeta"}}},
        CheckCase{"only regular files are included",
                  "",
                  "@fichero{/dev/null}",
                  {{"p:1:1: error", "no es un fichero normal"}}},
        CheckCase{"@fichero without a name",
                  "",
                  "@fichero; @fichero{}",
                  {{"p:1:1: error", "no nombra ningún fichero"},
                   {"p:1:11: error", "no nombra ningún fichero"}}},
        CheckCase{"@fichero with more than one value",
                  "",
                  "@fichero{/proc/version,b}",
                  {{"p:1:1: warning", "solo usa el primer valor"}}},
        // Recursion and nesting.
        CheckCase{"a recursion, with the chain",
                  "@macro a\nA @b;\n@end macro\n@macro b\nB @a;\n@end macro\n",
                  "x @a;",
                  {{"m:6:3: error", "recursión infinita: a > b > a"},
                   {"m:3:3: note", "'a' invoca 'b' aquí"},
                   {"p:1:3: note", "en la expansión de 'a'"}}},
        CheckCase{"macros that reach each other are one recursion",
                  "@macro a\n@b;@a;\n@end macro\n@macro b\n@c;@a;\n@end macro\n"
                  "@macro c\n@a;@b;\n@end macro\n",
                  "@a;",
                  {{"m:9:1: error", "recursión infinita: a > b > c > a"},
                   {"m:3:1: note", "'a' invoca 'b' aquí"},
                   {"m:6:1: note", "'b' invoca 'c' aquí"},
                   {"p:1:1: note", "en la expansión de 'a'"}}},
        CheckCase{"a macro that invokes itself",
                  "@macro yo\n@yo;\n@end macro\n",
                  kNoPage,
                  {{"m:3:1: error", "recursión infinita: yo > yo"}}},
        // Unknown names and references.
        CheckCase{"a misspelt name",
                  kCabecera,
                  "hola @cabeza;",
                  {{"p:1:6: warning", "¿querías decir 'cabecera'?"}}},
        CheckCase{"a name close to a directive",
                  "",
                  "@fechas;",
                  {{"p:1:1: warning", "¿querías decir 'fecha'?"}}},
        CheckCase{"an unknown name with nothing close",
                  kCabecera,
                  "@zzz;",
                  {{"p:1:1: warning", "defínela en el fichero de macros"}}},
        CheckCase{"a reference in a page",
                  "",
                  "@par1; @xpar2;",
                  {{"p:1:1: warning", "una página no tiene parámetros"},
                   {"p:1:8: warning", "una página no tiene parámetros"}}},
        CheckCase{"a reference beyond the values of the invocation",
                  "@macro tres\n@par1;-@par3;\n@end macro\n",
                  "@tres{a,b} @tres{a,b}",
                  {{"m:3:8: warning", "pide el parámetro 3, pero la invocación da 2 valores"},
                   {"p:1:1: note", "en la expansión de 'tres'"}}},
        CheckCase{
            "references that never find a value",
            "@macro r\n@par0;@xpar2;\n@end macro\n",
            kNoPage,
            {{"m:3:1: warning", "pide el parámetro 0"}, {"m:3:7: warning", "cuarto carácter"}}},
        CheckCase{"a reference beyond the declared count",
                  "@macro dos\n@pars 2\n@par1;@par2;@par3;\n@end macro\n",
                  kNoPage,
                  {{"m:4:13: warning", "declara 2 parámetros"}}},
        CheckCase{"a value holding an invocation",
                  kCabecera,
                  "@cabecera{@titulo;}",
                  {{"p:1:11: warning", "contiene '@titulo;', que no se expande"}}},
        // Definitions that no invocation can reach.
        CheckCase{"a blank after the name",
                  "@macro saludo \nHola\n@end macro\n",
                  kNoPage,
                  {{"m:2:8: warning", "'saludo ': su nombre lleva un blanco"}}},
        CheckCase{"names that hold what ends an invocation's name",
                  "@macro a b\n1\n@end macro\n@macro a.b\n2\n@end macro\n"
                  "@macro a:b\n3\n@end macro\n@macro\n4\n@end macro\n",
                  kNoPage,
                  {{"m:2:8: warning", "lleva un blanco"},
                   {"m:5:8: warning", "contiene '.'"},
                   {"m:8:8: warning", "contiene ':'"},
                   {"m:11:1: warning", "no tiene nombre"}}},
        CheckCase{"a name of 100 bytes",
                  "@macro " + std::string(100, 'n') + "\nx\n@end macro\n",
                  kNoPage,
                  {{"m:2:8: warning", "100 bytes o más"}}},
        CheckCase{"a comment that starts a definition",
                  "Este fichero usa l\xEDneas @macro.\n@end macro\n",
                  kNoPage,
                  {{"m:2:25: warning", "si es un comentario, quita '@macro'"}}},
        // End lines that folixa does not see.
        // A definition swallowed by the one before it is lost without a word: an error.
        CheckCase{"an end line with two blanks swallows the next definition",
                  "@macro pie\nfin\n@end  macro\n@macro otra\nx\n@end macro\n",
                  kNoPage,
                  {{"m:4:1: error", "el final ha de ser exactamente '@end macro'"},
                   {"m:5:1: note", "texto del cuerpo de 'pie'"},
                   {"m:7:1: note", "la definición acaba aquí"},
                   {"m:4:1: error", "'@end '"},
                   {"m:5:1: error", "'@macro '"}}},
        CheckCase{"end lines in other cases or run together",
                  "@macro a\n@END MACRO\n@endmacro\n@end macro\n",
                  kNoPage,
                  {{"m:3:1: warning", "el final ha de ser exactamente"},
                   {"m:5:1: note", "la definición acaba aquí"},
                   {"m:4:1: warning", "el final ha de ser exactamente"},
                   {"m:5:1: note", "la definición acaba aquí"},
                   {"m:3:1: error", "un blanco"},
                   {"m:4:1: error", "acaba dentro del nombre"}}},  // the last newline goes
        CheckCase{"an end line cut in two by the 199-byte pieces",
                  "@macro a\n" + std::string(194, 'x') + "@end macro\n@end macro\n",
                  kNoPage,
                  {{"m:3:195: warning", "partido en dos"}, {"m:3:195: error", "suprime '@end '"}}},
        CheckCase{"a forgotten end line",
                  "@macro a\nx\n@macro b\ny\n@end macro\n",
                  kNoPage,
                  {{"m:4:1: error", "¿falta '@end macro' antes?"}, {"m:4:1: error", "un blanco"}}},
        // Parameter lines and names with a meaning of their own.
        CheckCase{"@pars further down a body",
                  "@macro a\nbody\n@pars 3\n@end macro\n",
                  kNoPage,
                  {{"m:4:1: warning", "solo cuenta en la línea que sigue"},
                   {"m:4:1: error", "un blanco"}}},
        CheckCase{"a declared count that wraps",
                  "@macro a\n@pars 200\n@end macro\n",
                  kNoPage,
                  {{"m:3:7: warning", "200 no cabe entre 0 y 127 y se guarda como -56"}}},
        CheckCase{"macros that hide built-in meanings",
                  "@macro fecha\nhoy\n@end macro\n@macro fichero\nf\n@end macro\n"
                  "@macro par1\nU\n@end macro\n@macro parrafo\n<p>\n@end macro\n",
                  kNoPage,
                  {{"m:2:8: warning", "oculta la directiva @fecha;"},
                   {"m:5:8: warning", "oculta la directiva @fichero;"},
                   {"m:8:8: warning", "oculta la referencia al parámetro 1"}}},
        // What the build's users met: a missing fragment in a macro no page uses (folixa
        // says nothing of it), a forgotten ';', a name nobody can write never suggested,
        // a '}' inside quotes and a ';' after a list.
        CheckCase{"a body that no page reaches has warnings only",
                  "@macro suelta\n@fichero{no/existe.html}\n@end macro\n",
                  "hola",
                  {{"m:3:1: warning", "no se puede incluir 'no/existe.html': no existe"},
                   {"m:2:1: note", "ninguna de las páginas comprobadas invoca 'suelta'"}}},
        CheckCase{"a forgotten ';' after a macro or a directive",
                  "@macro pie\nfin\n@end macro\n",
                  "fin @pie\nHoy es @fecha y",
                  {{"p:1:5: error",
                    "¿falta ';' detrás de '@pie'? Tal como está, folixa suprime '@pie' y el salto "
                    "de línea y avisa"},
                   {"p:2:8: error",
                    "¿falta ';' detrás de '@fecha'? Tal como está, folixa suprime "
                    "'@fecha ' y avisa"}}},
        CheckCase{"a newline is named, never shown as a byte",
                  "",
                  "@nada\n",
                  {{"p:1:1: error",
                    "no puede llevar un salto de línea (un nombre acaba en ';' o "
                    "'{'); folixa suprime '@nada' y el salto de línea y avisa"}}},
        CheckCase{"a name no invocation can reach is never suggested",
                  "@macro firma \nx\n@end macro\n",
                  "@firma;",
                  {{"m:2:8: warning", "'firma ': su nombre lleva un blanco"},
                   {"p:1:1: warning", "defínela en el fichero de macros"}}},
        CheckCase{"a '}' inside quotes ends the list",
                  "@macro enlace\n@pars 2\n<a href=\"@par1;\">@par2;</a>\n@end macro\n",
                  "@enlace{a.html,\"a}b\"}",
                  {{"p:1:18: warning", "esta '}' cierra la lista aunque está entre comillas"},
                   {"p:1:19: note", "lo que sigue, 'b\"}', se escribe como texto"}}},
        CheckCase{"a ';' after a list is text",
                  "@macro imagen\n@pars 2\n<img src=\"@par1;\" alt=\"@par2;\">\n@end macro\n",
                  "@imagen{flan.jpg,Flan};",
                  {{"p:1:23: warning", "este ';' se escribe como texto"}}},
        // Size.
        CheckCase{"an expansion of more than 1 GiB",
                  [] {
                    // Macros m1 to m39 invoke the next one twice, so the 4 bytes of "hoja" are
                    // written 2^39 times: 2^41 = 2199023255552 bytes. The newline before the end
                    // line is not part of the body and does not count. The size has to be worked
                    // out from the bodies, as an expansion like this could not be run.
                    std::string chain;
                    for (int i = 1; i < 40; ++i) {
                      chain += "@macro m" + std::to_string(i) + "\n@m" + std::to_string(i + 1) +
                               ";@m" + std::to_string(i + 1) + ";\n@end macro\n";
                    }
                    return chain + "@macro m40\nhoja\n@end macro\n";
                  }(),
                  "@m1;",
                  {{"p:1:1: warning", "escribiría 2199023255552 bytes, más de 1 GiB"}}},
        CheckCase{"the size counts the values that reach a reference",
                  doubling(30, "@hoja{0123456789}") + "@macro hoja\n@par1;\n@end macro\n",
                  "@d1;",
                  {{"p:1:1: warning", "escribiría 5368709120 bytes, más de 1 GiB"}}},
        CheckCase{"the size counts the page's values that reach a reference",
                  "@macro muchas\n" +
                      [] {
                        // 512 references to a value of 2 MiB and one byte: 512 * 2097153 =
                        // 1073742336. Without the final "x" the sum would be exactly 1 GiB, which
                        // is not more than 1 GiB. The body itself takes 512 * 6 = 3072 bytes,
                        // under the limit of 5998 for a definition.
                        std::string references;
                        for (int i = 0; i < 512; ++i) references += "@par1;";
                        return references;
                      }() +
                      "\n@end macro\n",
                  "@muchas{" + std::string(std::size_t{2} << 20, 'v') + "x}",
                  {{"p:1:1: warning", "escribiría 1073742336 bytes, más de 1 GiB"}}},
        CheckCase{
            "a file that cannot be included counts nothing",
            doubling(31, "@fichero{nada.html}"),
            "@d1;",
            {{"m:93:1: error", "no se puede incluir 'nada.html'"},
             {"m:90:1: note", "en la expansión de 'd31'"},
             {"m:87:1: note", "en la expansión de 'd30'"},
             {"m:84:1: note", "en la expansión de 'd29'"},
             {"m:81:1: note", "en la expansión de 'd28'"},
             {"m:78:1: note", "en la expansión de 'd27'"},
             {"m:75:1: note", "en la expansión de 'd26'"},
             {"m:72:1: note", "en la expansión de 'd25'"},
             {"m:69:1: note", "en la expansión de 'd24'"},
             {"p:1:1: note", "en la expansión de 'd1', invocada aquí (se omiten 22 niveles"}}},
        CheckCase{"a recursion is reported, not the size of what it repeats",
                  doubling(32, "x") + "@macro a\n@d1;@a;\n@end macro\n",
                  "@a;",
                  {{"m:99:5: error", "recursión infinita: a > a"},
                   {"p:1:1: note", "en la expansión de 'a'"}}}));

// The files differ from the right header in one way each, and the cause has to name that way. Both
// findings stand at m:1:1 whatever the fault is, and nothing is reported for the page, since the
// check stops at the header.
TEST(Findings, TheMacroFileMustStartWithTheHeader) {
  const struct {
    std::string file;
    std::string cause;
  } cases[] = {
      {"", "el fichero está vacío"},
      {"\xEF\xBB\xBF#vorne file#\n", "marca de orden de bytes"},
      {"#vorne file# \n", "blancos al final"},
      {"#VORNE FILE#\n", "lleva mayúsculas"},
      {"#vorne file#", "falta el salto de línea"},
      {"<html>\n", "no es la línea de cabecera"},
  };
  for (const auto& c : cases) {
    const Checked checked = check_files(c.file, "@x;");
    expect_findings(checked, {{"m:1:1: error", c.cause}, {"m:1:1: note", "se detiene aquí"}});
    // The required line is quoted whatever the cause, so that the reader can copy it.
    EXPECT_NE(checked.texts[0].find("exactamente '#vorne file#'"), std::string::npos);
  }
}

TEST(Findings, MisspeltEndLinesInEverySpelling) {
  for (const char* const line : {"@end mcro", "@fin macro", "@end-macro", "@end macr",
                                 "@END  MACRO", "@endmacro", "  @Fin", "end macro", "@edn macro"}) {
    const Checked checked =
        check_files(kHeader + "@macro a\nx\n" + std::string(line) + "\n@end macro\n", kNoPage);
    ASSERT_FALSE(checked.places.empty()) << line;
    // Only the first finding is looked at, and only its line: column and severity are left open,
    // as the spellings differ in both indentation and form.
    EXPECT_EQ(checked.places[0].substr(0, 4), "m:4:") << line << "\n" << checked.output;
    EXPECT_NE(checked.texts[0].find("parece el final de la definición de 'a'"), std::string::npos)
        << line << "\n"
        << checked.output;
  }
  // Lines that only look so: an invocation of a macro of the file, and ordinary text.
  for (const char* const line : {"@final;", "@fecha;", "el final", "macro"}) {
    // The macro "final" is defined after the body that invokes it, so telling "@final;" from an
    // end line takes names that come later in the file. Other findings are allowed here; only the
    // phrase about the end line must be absent.
    const Checked checked = check_files(
        kHeader + "@macro a\nx\n" + line + "\n@end macro\n@macro final\nF\n@end macro\n", kNoPage);
    EXPECT_EQ(checked.output.find("parece el final"), std::string::npos) << checked.output;
  }
}

TEST(Findings, ADefinitionThatNeverEndsOrIsTooLarge) {
  // The start line is m:3, behind the header and the loose "x". Nothing is reported for
  // "@abierta;" in the page, as the check stops at the definition left open.
  expect_findings(check_files(kHeader + "x\n@macro abierta\nlinea\n", "@abierta;"),
                  {{"m:3:1: error", "'abierta' no termina nunca"}, {"m:3:1: note", "se detiene"}});
  // The start line of a definition left open is checked as any other.
  expect_findings(check_files(kHeader + "@macro fecha\nhoy\n", "@fecha;"),
                  {{"m:2:8: warning", "oculta la directiva @fecha;"},
                   {"m:2:1: error", "'fecha' no termina nunca"},
                   {"m:2:1: note", "se detiene"}});
  // 70 lines of 100 bytes make 7000, and the last newline is not part of the body, hence 6999,
  // over the limit of 5998. The start line is m:2 and the body m:3 to m:72, so the end line is
  // m:73.
  std::string body;
  for (int i = 0; i < 70; ++i) body += std::string(99, 'x') + "\n";
  expect_findings(check_files(kHeader + "@macro grande\n" + body + "@end macro\n", "@grande;"),
                  {{"m:2:1: error", "ocupa 6999 bytes y el límite es 5998"},
                   {"m:73:1: note", "la definición acaba aquí"},
                   {"m:2:1: note", "se detiene"}});
}

TEST(Findings, NestingDeeperThan1000Macros) {
  std::string chain;
  for (int i = 1; i <= 1001; ++i) {
    chain += "@macro m" + std::to_string(i) + "\n@m" + std::to_string(i + 1) + ";\n@end macro\n";
  }
  const Checked checked = check_files(kHeader + chain + "@macro m1002\nfin\n@end macro\n", "@m1;");
  expect_findings(checked, {{"m:3000:1: error", "'m1001' quedaría en el nivel 1001"},
                            {"p:1:1: note", "se omiten 999 niveles"}});
  // 1000 levels are fine.
  EXPECT_EQ(check_files(kHeader + chain + "@macro m1002\nfin\n@end macro\n", "@m3;").errors, 0U);
}

// The page reaches "inner" three times, twice through "outer" and once directly, yet "@nada;" at
// m:6:1 is reported once. The notes follow the first way found, from the inside out: the call in
// "outer" at m:3:2, then the page at p:1:1. The shorter way from the page's third line is not
// used.
TEST(Findings, ABodyIsReportedOncePerPlaceWithTheWayFromThePage) {
  const Checked checked = check_files(
      kHeader + "@macro outer\n(@inner;)\n@end macro\n@macro inner\n@nada;\n@end macro\n",
      "@outer;\n@outer;\n@inner;");
  expect_findings(checked, {{"m:6:1: warning", "'nada' no es ninguna macro"},
                            {"m:3:2: note", "en la expansión de 'inner'"},
                            {"p:1:1: note", "en la expansión de 'outer'"}});
}

TEST(Findings, ShowTheLineWithACaretUnderTheColumn) {
  // As GCC prints it: the column counts the tab to the next multiple of 8, the line follows
  // a gutter with its number, the tab shown as blanks, the caret after an empty gutter.
  const Checked checked = check_files(kHeader, "uno\n\thola @cabeza; y\nfin");
  // The tab fills columns 1 to 8 and "hola " 9 to 13, so the '@' is at 14, with 13 blanks before
  // the caret behind the gutter. The output is compared byte for byte, so a change of wording or
  // layout fails here first. No name is suggested, as the macro file defines none, while the
  // table's case with "cabecera" expects one.
  EXPECT_EQ(checked.output,
            "p:2:14: warning: 'cabeza' no es ninguna macro: folixa escribe '@cabeza;' tal "
            "cual; defínela en el fichero de macros o escribe @@ si querías una @ literal\n"
            "    2 |         hola @cabeza; y\n"
            "      |              ^\n");
}

TEST(Findings, LinesAreShownAsUtf8AndLongLinesCut) {
  // A Latin-1 byte, a control byte and a line of 300 bytes; valid UTF-8 passes as it is.
  const Checked checked =
      check_files(kHeader, "ni\xF1o\x01 @a.b\n" + std::string(250, 'x') + " @c.d\nniño @e.f");
  // One malformed name on each of the three lines; the checks below look up their places and
  // layout one at a time, because the lines are shown in different ways.
  ASSERT_EQ(checked.places.size(), 3U) << checked.output;
  // The column counts characters; the caret stands under the '@' as shown.
  EXPECT_NE(checked.output.find("p:1:7: error"), std::string::npos) << checked.output;
  // The column and the caret part here: the control byte counts as one character, which puts the
  // '@' at column 7, but it is shown as the four characters "\x01", so 9 characters stand before
  // the caret.
  EXPECT_NE(checked.output.find("    1 | niño\\x01 @a.b\n      |          ^\n"), std::string::npos)
      << checked.output;
  // 250 letters and a blank put the '@' at 252. The 40 bytes kept before it are 39 letters and the
  // blank; with the 3 dots that makes the 43 blanks before the caret.
  EXPECT_NE(checked.output.find("p:2:252: error"), std::string::npos);
  // The window starts 40 bytes before the column, behind "...".
  EXPECT_NE(checked.output.find("\n    2 | ..." + std::string(39, 'x') + " @c.d\n      | " +
                                std::string(43, ' ') + "^\n"),
            std::string::npos)
      << checked.output;
  // The '@' is the seventh byte, as the ñ takes two in UTF-8, but the sixth character, and the
  // column counts characters.
  EXPECT_NE(checked.output.find("p:3:6: error"), std::string::npos) << checked.output;
  EXPECT_NE(checked.output.find("    3 | niño @e.f\n      |      ^\n"), std::string::npos)
      << checked.output;
}

TEST(Findings, AMacroFileAloneShowsWhatEveryExpansionWouldDo) {
  const Checked checked = check_files(kHeader +
                                          "@macro a\n@mal x@desconocida;@par3;\n@end macro\n"
                                          "@macro b\n@pars 1\n@c;@par2;\n@end macro\n"
                                          "@macro c\n@b{x};\n@end macro\n",
                                      kNoPage);
  // With no page the bodies are checked on their own, in file order, and the recursion comes last,
  // after the warning about the ';' on the same line. It is placed in "c", whose "@b{x}" at m:10:1
  // closes the cycle, with a note for the call at m:7:1. "@par3;" in "a" gives nothing, since "a"
  // declares no count, while "@par2;" in "b" goes beyond the declared 1.
  expect_findings(checked, {{"m:3:1: error", "un blanco"},
                            {"m:3:7: warning", "'desconocida' no es ninguna macro"},
                            {"m:7:4: warning", "declara 1 parámetro"},
                            {"m:10:6: warning", "este ';' se escribe como texto"},
                            {"m:10:1: error", "recursión infinita: b > c > b"},
                            {"m:7:1: note", "'b' invoca 'c' aquí"}});
}

TEST(Suggestions, TakeTheClosestNameWithinAThirdOfItsLength) {
  // One replacement and two insertions: z becomes c, then e and r go in before the last a.
  EXPECT_EQ(check::edit_distance("cabeza", "cabecera", 5), 3U);
  EXPECT_EQ(check::edit_distance("abc", "abc", 0), 0U);
  // A distance over the limit comes back as the limit plus one, here 3, though the real one is 6;
  // callers can only rely on its being larger than the limit.
  EXPECT_EQ(check::edit_distance("abc", "xyzxyz", 2), 3U);  // beyond the limit
  const check::NameIndex index({"menu", "cabecera", "pie", "enlace"});
  EXPECT_EQ(index.closest("cabeza"), "cabecera");
  EXPECT_EQ(index.closest("enlaces"), "enlace");
  // "pie" is three edits away, but for names of three letters that means replacing all of them.
  // The empty name below gets no suggestion either.
  EXPECT_EQ(index.closest("xyz"), std::nullopt);
  EXPECT_EQ(index.closest(""), std::nullopt);
  // Never further than three edits, however long the names.
  const check::NameIndex long_names({"encabezado_principal"});
  // A third of these 20 letters would allow 4 edits, so it is the cap of three that refuses this
  // one.
  EXPECT_EQ(long_names.closest("encabezado_princ"), std::nullopt);              // 4 edits
  EXPECT_EQ(long_names.closest("encabezado_princip"), "encabezado_principal");  // 2 edits
  // Exactly at the cap: v, w and x are the three letters to delete.
  EXPECT_EQ(check::NameIndex({"abcdefghijklmnopqrstu"}).closest("abcdefghijklmnopqrstuvwx"),
            "abcdefghijklmnopqrstu");
}

// The index against comparing with every name, on names close to each other: the same
// suggestion, the first of equals included.
TEST(Suggestions, TheIndexFindsWhatComparingWithEveryNameFinds) {
  // A fixed seed gives the same names on every run, so a failure can be repeated. The
  // multiplication wraps, which is well defined for unsigned integers.
  std::uint64_t state = 12345;
  const auto next = [&state](std::uint64_t range) {
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    // The high bits are used because the low bits of such a generator repeat after short periods.
    // The result goes from 0 to range - 1.
    return (state >> 33U) % range;
  };
  const auto random_name = [&] {
    // Lengths run from 1 to 22 and the letters are just a, b and c, so many names lie close
    // together and short ones can repeat, which makes ties between equal distances likely.
    std::string name(1 + next(22), 'a');
    for (char& c : name) c = static_cast<char>('a' + next(3));
    return name;
  };
  std::vector<std::string> stored;
  for (int i = 0; i < 400; ++i) stored.push_back(random_name());
  // Built once stored is complete: the views point into its strings, and another push_back could
  // move them. For the same reason stored has to outlive names.
  const std::vector<std::string_view> names(stored.begin(), stored.end());
  const check::NameIndex index(names);
  for (int i = 0; i < 2000; ++i) {
    const std::string query = random_name();
    std::optional<std::string_view> expected;
    std::size_t best = SIZE_MAX;
    for (const std::string_view name : names) {
      // Depends on both lengths, so it is worked out again for each name. It is also the limit
      // passed on, which makes a name too far away come back as allowed + 1 and fail the test
      // below.
      const std::size_t allowed = check::edits_allowed(query.size(), name.size());
      const std::size_t distance = check::edit_distance(query, name, allowed);
      // The strict comparison keeps the first of several names at the same distance, which is the
      // order the index has to respect as well.
      if (distance <= allowed && distance < best) {
        best = distance;
        expected = name;
      }
    }
    // Optionals of string_view compare by their characters, so a repeated name counts as equal
    // wherever it is stored; two empty ones agree that nothing is close enough.
    ASSERT_EQ(index.closest(query), expected) << query;
  }
}

}  // namespace
}  // namespace folixa
