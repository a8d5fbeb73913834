// Macro expansion, parameter references and runaway expansion.
#include <gtest/gtest.h>

#include <string>

#include "support/in_memory.h"

namespace folixa {
namespace {

using test_support::expand;

const std::string kMismatch = "N\xA3mero de par\xA0metros incorrecto\r\n";

// The macro set the cases below run against, in this order.
const std::string kMacros =
    "@macro hola\nHOLA\n@end macro\n"
    "@macro dos\n@pars 2\n[@par1;|@par2;]\n@end macro\n"
    "@macro dup\nA\n@end macro\n"
    "@macro dup\nB\n@end macro\n"
    "@macro outer\n(@hola;)\n@end macro\n"
    "@macro wrap\n(@dos{@par1;,z})\n@end macro\n"
    "@macro tres\n@par3;\n@end macro\n"
    "@macro refs\n@par2;|@par0;|@par3;|@par;|@xpar2;|@ab2par;|@compar1;|@abc2par;|@par257;|"
    "@par1{x}|@par-255;|@par\t1;\n@end macro\n"
    "@macro multi\n1:@par1;\n2:@par2;\n@end macro\n";
const std::string kLoadReport = "N\xA3m. params. de dos es 2\r\n";

struct ExpandCase {
  std::string source;
  std::string output;
  int mismatches;
};

// Names the case by its input in test listings.
void PrintTo(const ExpandCase& c, std::ostream* os) {
  *os << ::testing::PrintToString(c.source);
}

class Expansion : public ::testing::TestWithParam<ExpandCase> {};

TEST_P(Expansion, ReplacesInvocations) {
  const auto result = expand(kMacros, GetParam().source);
  EXPECT_FALSE(result.stopped);
  EXPECT_EQ(result.output, test_support::dos(GetParam().output));
  std::string console = kLoadReport;
  for (int i = 0; i < GetParam().mismatches; ++i) console += kMismatch;
  EXPECT_EQ(result.console, console);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Expansion,
    ::testing::Values(
        ExpandCase{"@hola;", "HOLA", 0}, ExpandCase{"x@hola;y", "xHOLAy", 0},
        ExpandCase{"@hola{}", "HOLA", 0}, ExpandCase{"@dos{a,b}", "[a|b]", 0},
        ExpandCase{"@dos{a}", "[a|@par2;]", 1}, ExpandCase{"@dos{a,b,c}", "[a|b]", 1},
        ExpandCase{"@dos;", "[@par1;|@par2;]", 1},
        ExpandCase{"@dos{p,q}@dos;", "[p|q][@par1;|@par2;]", 1}, ExpandCase{"@dup;", "AB", 0},
        ExpandCase{"@outer;", "(HOLA)", 0},
        // Values are written unchanged and never scanned.
        ExpandCase{"@wrap;", "([@par1;|z])", 0},
        ExpandCase{"@dos{@hola;,\"x,y\"}", "[@hola;|x,y]", 0},
        ExpandCase{"@dos{\"a\nb\",\"@@\"}", "[a\nb|@@]", 0}, ExpandCase{"@tres{a,b}", "@par3;", 0},
        ExpandCase{"@tres{a}", "@par3;", 0},
        // In the source document there is nothing to refer to.
        ExpandCase{"@par1;", "@par1;", 0},
        // The reference number is read from the fourth character on, as a signed byte; a
        // reference's own list is not what it looks at.
        ExpandCase{"@refs{p,q}", "q|@par0;|@par3;|@par;|@xpar2;|@ab2par;|@compar1;|q|p|p|p|p", 0},
        ExpandCase{"@multi{uno,dos}", "1:uno\n2:dos", 0},
        // Empty values are values: written as nothing.
        ExpandCase{"@dos{,}", "[|]", 0},
        ExpandCase{"@refs{}", "@par2;|@par0;|@par3;|@par;|@xpar2;|@ab2par;|@compar1;|@abc2par;||||",
                   0}));

TEST(Expansion, AUserMacroTakesThePlaceOfBuiltInMeanings) {
  const auto result = expand(
      "@macro par1\nU\n@end macro\n@macro fecha\nF\n@end macro\n@macro fichero\nI\n@end macro\n"
      "@macro body\n@par1;\n@end macro\n",
      "@par1;@body{v}@fecha;@fichero{t.txt}", {{"t.txt", "never read"}});
  EXPECT_EQ(result.output, "UUFI");
  EXPECT_EQ(result.console, "");
}

TEST(Expansion, LongNamesAndValuesAreHeldWhole) {
  const std::string value(300, 'v');
  const auto result =
      expand("@macro un_nombre_muy_largo_de_verdad\n<@par1;>\n@end macro\n",
             "@un_nombre_muy_largo_de_verdad{" + value + "}@un_nombre_muy_largo_de_verda;");
  EXPECT_EQ(result.output, "<" + value + ">@un_nombre_muy_largo_de_verda;");
}

// Lists of thousands of values, in the document and in a body (where the list is kept with
// the prepared body): each value in its place, quoted ones and newlines too, and the count
// whole (a signed byte, as the declared one: 2001 and "@pars 2001" agree).
TEST(Expansion, LongListsKeepEveryValue) {
  const auto values = [](int count) {
    std::string list;
    for (int i = 1; i <= count; ++i) {
      if (i > 1) list += ',';
      list += i == 100 ? "\"q,r\"s" : i == 127 ? "n\nl" : i == 126 ? "y" : "x";
    }
    return list;
  };
  const std::string macros =
      "@macro show\n@pars 2001\n[@par1;|@par100;|@par126;|@par127;]\n@end macro\n"
      "@macro wrap\n@show{" +
      values(2001) + "}\n@end macro\n";
  const auto result =
      expand(macros, "@show{" + values(2001) + "}@wrap;@show{" + values(5000) + "}@wrap;");
  const std::string shown = "[x|q,rs|y|n\r\nl]";
  EXPECT_EQ(result.output, shown + shown + shown + shown);
  EXPECT_EQ(result.console,
            "N\xA3m. params. de show es -47\r\nN\xA3mero de par\xA0metros incorrecto\r\n");
}

TEST(Expansion, ManyMacrosAreFoundByName) {
  std::string macros;
  std::string source;
  std::string expected;
  for (int i = 0; i < 5000; ++i) {
    const std::string name = "m" + std::to_string(i);
    macros += "@macro " + name + "\n<" + std::to_string(i) + ">\n@end macro\n";
  }
  macros += "@macro m1\n<again>\n@end macro\n";
  for (int i = 4999; i >= 0; i -= 7) {
    source += "@m" + std::to_string(i) + ";";
    expected += "<" + std::to_string(i) + ">" + (i == 1 ? "<again>" : "");
  }
  EXPECT_EQ(expand(macros, source).output, expected);
}

// While an invocation is carried out, the names of the next few are read ahead and looked
// up: what is read there is only a guess (an "@" in a list, "@@", a name cut short), and
// every invocation must still find its own macro, whatever stood before it.
TEST(Expansion, NamesReadAheadAreOnlyGuesses) {
  std::string macros;
  for (int i = 0; i < 300; ++i) {
    macros += "@macro m" + std::to_string(i) + "\n<" + std::to_string(i) + ">\n@end macro\n";
  }
  macros += "@macro dos\n@pars 2\n[@par1;|@par2;]\n@end macro\n";
  std::string source;
  std::string expected;
  for (int i = 0; i < 300; ++i) {
    const std::string n = std::to_string((i * 37) % 300);
    const std::string next = std::to_string((i * 37 + 1) % 300);
    switch (i % 6) {
      case 0:  // names one after the other, one a prefix of the next
        source += "@m" + n + ";@m" + n + "0;";
        expected +=
            "<" + n + ">" + (n != "0" && (i * 37) % 300 < 30 ? "<" + n + "0>" : "@m" + n + "0;");
        break;
      case 1:  // an "@" of a list, and an escaped one, just before an invocation
        source += "@dos{@m" + next + ";,x}@@m" + n + ";@m" + n + ";";
        expected += "[@m" + next + ";|x]@m" + n + ";<" + n + ">";
        break;
      case 2:  // a name that breaks (and its blank with it), then the same name whole
        source += "@m" + n + " @m" + n + ";";
        expected += "<" + n + ">";
        break;
      case 3:  // a name nothing bears
        source += "@z" + n + ";@m" + n + "{}";
        expected += "@z" + n + ";<" + n + ">";
        break;
      case 4:  // far apart
        source += std::string(300, '-') + "@m" + n + ";";
        expected += std::string(300, '-') + "<" + n + ">";
        break;
      default:  // a quoted value holding what looks like an invocation
        source += "@dos{\"@m" + next + ";\",\"a,b\"}@m" + n + ";";
        expected += "[@m" + next + ";|a,b]<" + n + ">";
    }
  }
  source += "@m7;@m8";  // the text ends in a name
  expected += "<7>";
  const auto result = expand(macros, source);
  EXPECT_EQ(result.output, expected);
}

const std::string kRecursion = "Recursi\xA2n infinita en la macro ";

TEST(RunawayExpansion, ARecursiveMacroStopsTheRun) {
  const struct {
    std::string macros;
    std::string source;
    std::string output;  // what the destination keeps
    std::string console;
  } cases[] = {
      {"@macro a\nx@a;\n@end macro\n", "pre @a;", "pre x", kRecursion + "a (a > a)\r\n"},
      {"@macro a\n[@b;]\n@end macro\n@macro b\n(@a;)\n@end macro\n", "@a;", "[(",
       kRecursion + "a (a > b > a)\r\n"},
      {"@macro c\n@a;\n@end macro\n@macro a\n@b;\n@end macro\n@macro b\n@a;\n@end macro\n", "@c;",
       "", kRecursion + "a (a > b > a)\r\n"},
      // Each of two macros of one name is a record of its own.
      {"@macro d\n1\n@end macro\n@macro d\n@d;\n@end macro\n", "@d;", "11",
       kRecursion + "d (d > d)\r\n"},
  };
  for (const auto& c : cases) {
    const auto result = expand(c.macros, c.source);
    EXPECT_TRUE(result.stopped) << c.source;
    EXPECT_EQ(result.output, c.output) << c.macros;
    EXPECT_EQ(result.console, c.console) << c.macros;
  }
}

TEST(RunawayExpansion, ReusingAMacroAfterItEndsIsNoRecursion) {
  const auto result =
      expand("@macro a\nA\n@end macro\n@macro b\n@a;@a;\n@end macro\n", "@b;@a;@b;");
  EXPECT_FALSE(result.stopped);
  EXPECT_EQ(result.output, "AAAAA");
}

std::string chain_of(int length) {
  std::string macros;
  for (int i = 1; i < length; ++i) {
    macros += "@macro m" + std::to_string(i) + "\n@m" + std::to_string(i + 1) + ";\n@end macro\n";
  }
  macros += "@macro m" + std::to_string(length) + "\nend\n@end macro\n";
  return macros;
}

TEST(RunawayExpansion, NestingStopsAt1000Macros) {
  const auto deep = expand(chain_of(1000), "@m1;");
  EXPECT_FALSE(deep.stopped);
  EXPECT_EQ(deep.output, "end");

  // The 1001st level counts even when it is plain text.
  const auto text_too_deep = expand(chain_of(1001), "@m1;");
  EXPECT_TRUE(text_too_deep.stopped);
  EXPECT_EQ(text_too_deep.console, "Demasiadas macros anidadas en m1001\r\n");

  const auto too_deep = expand(chain_of(2000), "<@m1;>");
  EXPECT_TRUE(too_deep.stopped);
  EXPECT_EQ(too_deep.output, "<");
  EXPECT_EQ(too_deep.console, "Demasiadas macros anidadas en m1001\r\n");
}

}  // namespace
}  // namespace folixa
