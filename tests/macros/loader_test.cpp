#include "macros/loader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/in_memory.h"
#include "textio/byte_stream.h"
#include "textio/text_reader.h"

namespace folixa {
namespace {

using namespace std::string_literals;
using test_support::FailingSource;

// A macro as loaded, copied out of the list that views it.
struct Macro {
  std::string nombre;
  int num_pars = 0;
  std::string contenido;
};

struct Loaded {
  std::vector<Macro> macros;
  std::string console;
  bool stopped = false;
};

Loaded load(const std::string& file) {
  Loaded loaded;
  StringSink sink;
  {
    Console consola(sink);
    MemorySource source(file, 5);
    TextReader reader(source);
    try {
      const ListaMacros lista = carga_macros(reader, consola);
      for (const _macro& macro : lista.in_file_order()) {
        loaded.macros.push_back(
            {std::string(macro.nombre), macro.num_pars, std::string(macro.contenido)});
      }
    } catch (const RunStopped&) {
      loaded.stopped = true;
    }
    consola.flush();
  }
  loaded.console = sink.data();
  return loaded;
}

const std::string kHeader = "#vorne file#\n";

struct Expected {
  std::string nombre;
  int num_pars;
  std::string contenido;
};

void expect_macros(const Loaded& loaded, const std::vector<Expected>& expected) {
  ASSERT_FALSE(loaded.stopped) << loaded.console;
  ASSERT_EQ(loaded.macros.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(loaded.macros[i].nombre, expected[i].nombre) << i;
    EXPECT_EQ(loaded.macros[i].num_pars, expected[i].num_pars) << i;
    EXPECT_EQ(loaded.macros[i].contenido, expected[i].contenido) << i;
  }
}

struct DefinitionCase {
  std::string file;  // after the header
  std::vector<Expected> macros;
};

// Names the case by its input in test listings.
void PrintTo(const DefinitionCase& c, std::ostream* os) {
  *os << ::testing::PrintToString(c.file);
}

class Definitions : public ::testing::TestWithParam<DefinitionCase> {};

TEST_P(Definitions, LoadAsWritten) {
  expect_macros(load(kHeader + GetParam().file), GetParam().macros);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Definitions,
    ::testing::Values(
        DefinitionCase{"@macro hola\nHOLA\n@end macro\n", {{"hola", 0, "HOLA"}}},
        DefinitionCase{"@macro b\r\nl1\r\nl2\r\n@end macro\r\n", {{"b", 0, "l1\nl2"}}},
        DefinitionCase{"@macro e\n@end macro\n", {{"e", 0, ""}}},
        DefinitionCase{"@macro a\nx\nabc@end macro\n", {{"a", 0, "x"}}},
        // "@pars" only counts right after the start line.
        DefinitionCase{"@macro a\nbody\n@pars 3\n@end macro\n", {{"a", 0, "body\n@pars 3"}}},
        // Inside a body only the end keyword counts; keywords are case-sensitive.
        DefinitionCase{"@macro a\n@macro b\n@END MACRO\n@end macro\n@MACRO c\n",
                       {{"a", 0, "@macro b\n@END MACRO"}}},
        // Text before and between definitions is ignored; duplicates both stay, in order.
        DefinitionCase{"comment\n\n@macro dup\nA\n@end macro\nmore\n@macro dup\nB\n@end macro\n",
                       {{"dup", 0, "A"}, {"dup", 0, "B"}}},
        // The name: leading blanks and the first word are skipped with one blank; the rest
        // to the newline is the name, blanks and all. Only the space separates.
        DefinitionCase{"  @macro  x y \n1\n@end macro\n", {{" x y ", 0, "1"}}},
        DefinitionCase{"foo @macro bar\n2\n@end macro\n", {{"@macro bar", 0, "2"}}},
        DefinitionCase{"@macro\n3\n@end macro\n", {{"", 0, "3"}}},
        DefinitionCase{"@macro \n4\n@end macro\n", {{"", 0, "4"}}},
        DefinitionCase{"@macro\ttab x\n5\n@end macro\n", {{"x", 0, "5"}}},
        // A start line that holds the end keyword ends at once when the file ends after it.
        DefinitionCase{"@macro @end macro", {{"@end macro", 0, ""}}},
        // Names longer than 19 characters are held whole.
        DefinitionCase{"@macro un_nombre_muy_largo_de_verdad\nL\n@end macro\n",
                       {{"un_nombre_muy_largo_de_verdad", 0, "L"}}},
        // NUL bytes are data in names and bodies.
        DefinitionCase{"@macro n\0ul\na\0b\n@end macro\n"s, {{"n\0ul"s, 0, "a\0b"s}}},
        // CR rules of the macro file: CR CR is one CR of data.
        DefinitionCase{"@macro c\r\nx\r\ry\r\n@end macro\r\n", {{"c", 0, "x\ry"}}}));

TEST(Loader, ParameterLinesSetAndReportTheCount) {
  const Loaded loaded = load(kHeader +
                             "@macro dos\n@pars 2\n[@par1;|@par2;]\n@end macro\n"
                             "@macro a\n@pars 200\n@end macro\n"
                             "@macro b\n@pars\n@end macro\n"
                             "@macro c\n@pars  3\n@end macro\n"
                             "@macro d\nxx @pars 3\n@end macro\n"
                             "@macro e\n@pars -1x\n@end macro\n"
                             "@macro f\n@pars 257\n@end macro\n");
  expect_macros(loaded, {{"dos", 2, "[@par1;|@par2;]"},
                         {"a", -56, ""},
                         {"b", 0, ""},
                         {"c", 3, ""},
                         {"d", 0, ""},
                         {"e", -1, ""},
                         {"f", 1, ""}});
  EXPECT_EQ(loaded.console,
            "N\xA3m. params. de dos es 2\r\n"
            "N\xA3m. params. de a es -56\r\n"
            "N\xA3m. params. de b es 0\r\n"
            "N\xA3m. params. de c es 3\r\n"
            "N\xA3m. params. de d es 0\r\n"
            "N\xA3m. params. de e es -1\r\n"
            "N\xA3m. params. de f es 1\r\n");
}

TEST(Loader, ReadsLinesIn199CharacterPieces) {
  // The start line's second piece is the first body line; a long body line stays whole.
  const std::string name(193, 'n');  // "@macro " + 193 = 200 characters
  const Loaded loaded =
      load(kHeader + "@macro " + name + "\n" + std::string(300, 'b') + "\n@end macro\n");
  ASSERT_FALSE(loaded.stopped);
  ASSERT_EQ(loaded.macros.size(), 1U);
  EXPECT_EQ(loaded.macros[0].nombre, std::string(192, 'n'));
  EXPECT_EQ(loaded.macros[0].contenido, "n\n" + std::string(300, 'b'));
}

TEST(Loader, RefusesAnInvalidHeader) {
  for (const std::string& file : {""s, "#vorne file# \n"s, "#VORNE FILE#\n"s, "#vorne file#"s,
                                  "x\n#vorne file#\n"s, "#vorne file#xxxxxxxxxxxxxxxxxx\n"s}) {
    const Loaded loaded = load(file);
    EXPECT_TRUE(loaded.stopped) << file;
    EXPECT_EQ(loaded.console, "No es un fichero de macros v\xA0lido.\r\n") << file;
  }
  EXPECT_FALSE(load("#vorne file#\r\n").stopped);
  EXPECT_FALSE(load("#vorne file#\n").stopped);
}

// The collected body may reach 5999 bytes, newlines counted, before its last byte goes.
TEST(Loader, BodyLimitIs5999CollectedBytes) {
  const auto file_with_body = [](std::size_t collected) {
    std::string body;
    while (body.size() + 100 < collected) body += std::string(99, 'x') + "\n";
    body += std::string(collected - body.size() - 1, 'y') + "\n";
    return kHeader + "@macro big\n" + body + "@end macro\n";
  };
  const Loaded accepted = load(file_with_body(5999));
  ASSERT_FALSE(accepted.stopped) << accepted.console;
  EXPECT_EQ(accepted.macros[0].contenido.size(), 5998U);

  const Loaded refused = load(file_with_body(6000));
  EXPECT_TRUE(refused.stopped);
  EXPECT_EQ(refused.console, "El contenido de la macro big es demasiado grande");
}

TEST(Loader, AFileEndingInsideADefinitionIsTooLarge) {
  for (const std::string& rest : {"@macro open\nline\n"s, "@macro open\n"s, "@macro open"s,
                                  "@macro open\n@pars 1\n"s, "@macro open\nno newline"s}) {
    const Loaded loaded = load(kHeader + rest);
    EXPECT_TRUE(loaded.stopped) << rest;
    EXPECT_NE(loaded.console.find("El contenido de la macro open es demasiado grande"),
              std::string::npos)
        << rest;
  }
}

// Wherever a read of the macro file fails, even the one that would have found its end, the
// macros after it would be missing: the load stops.
TEST(Loader, AReadErrorAnywhereStopsTheLoad) {
  const std::string file = kHeader +
                           "@macro a\nA\n@end macro\n"
                           "@macro b\n@pars 1\nB\n@end macro\n"
                           "comment\n";
  constexpr std::size_t kChunk = 5;
  const int reads = static_cast<int>((file.size() + kChunk - 1) / kChunk) + 1;
  for (int failing = 1; failing <= reads + 1; ++failing) {
    StringSink sink;
    Console consola(sink);
    FailingSource source(file, kChunk, failing);
    TextReader reader(source);
    bool stopped = false;
    try {
      carga_macros(reader, consola);
    } catch (const RunStopped&) {
      stopped = true;
    }
    consola.flush();
    SCOPED_TRACE(failing);
    if (failing <= reads) {
      EXPECT_TRUE(stopped);
      EXPECT_TRUE(sink.data().ends_with("Problemas con el fichero de macros.\r\n")) << sink.data();
    } else {
      EXPECT_FALSE(stopped);
    }
  }
}

TEST(Loader, AReadErrorIsTheReasonTheLoadStopped) {
  for (const std::string& file :
       {""s, kHeader + "@macro a\n"s, kHeader + "@macro a\nA\n@end macro\n"s}) {
    FailingSource source(file + std::string(100, '\n'), 7, static_cast<int>(file.size() / 7) + 1);
    TextReader reader(source);
    EXPECT_EQ(lee_macros(reader, nullptr).stop, LoadStop::kReadError) << file;
  }
}

TEST(Loader, HeaderOnlyAndEmptyDefinitionsLoadNothing) {
  expect_macros(load(kHeader), {});
  expect_macros(load(kHeader + "just text\n"), {});
}

}  // namespace
}  // namespace folixa
