// Findings read from a build's output, with and without GCC's gutter.
#include "serve/findings.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "check/checker.h"
#include "check/positions.h"
#include "check/printer.h"
#include "expander/clock.h"
#include "textio/byte_stream.h"

namespace folixa::serve {
namespace {

// Checks how build output is split into findings and the rest. Most tests hand parse_build_output
// a fixed text and look at the fields, the notes and fix-its hung on each finding, and the lines
// left over. One test gets its text from the checker's own printer instead, with Kept holding the
// original findings for comparison. The last covers lines_worth_showing, which works on output
// while it is still arriving and keeps the unfinished line in the caller's buffer.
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
  // The finding, its echo and its caret line are all taken out. The make line stays although it
  // holds a name and a number between colons, as it does not have the form of a finding.
  EXPECT_EQ(report.rest,
            "folixa paginas/index.txt -> salida/index.html\n"
            "make: *** [Makefile:34: check] Error 1\n");
}

TEST(ParseBuildOutput, GutterIsTakenOffBothLinesAndItsNumberKept) {
  // The first three lines end in CR LF and the others in LF; the CR must not end up in the source
  // or the caret.
  const BuildReport report = parse_build_output(
      "macros.txt:12:3: error: la definición no termina\r\n"
      "   12 | @macro pie\r\n"
      "      |   ^~~~~\r\n"
      "paginas/a.txt:1:1: note: desde aquí\n"
      "    1 | @pie;\n"
      "      | ^\n");
  ASSERT_EQ(report.findings.size(), 1U);
  const Finding& error = report.findings[0];
  EXPECT_EQ(error.source, "@macro pie");
  // Removing the gutter up to the bar and one space leaves two spaces before the caret, which is
  // right for column 3.
  EXPECT_EQ(error.caret, "  ^~~~~");
  EXPECT_EQ(error.source_line, 12);
  EXPECT_EQ(error.severity, "error");
  // The note goes with the error before it.
  ASSERT_EQ(error.notes.size(), 1U);
  EXPECT_EQ(error.notes[0].severity, "note");
  EXPECT_EQ(error.notes[0].source, "@pie;");
  EXPECT_EQ(error.notes[0].caret, "^");
  EXPECT_EQ(error.notes[0].source_line, 1);
  // The note hangs on the error, so it is not counted by itself.
  EXPECT_EQ(report.counted(), 1U);
  EXPECT_EQ(report.rest, "");
}

// `make all check` says a page's finding twice, once from each step, with its notes: it is
// one finding. A note that follows no finding stands alone, and counts for nothing.
TEST(ParseBuildOutput, EachFindingOnceWithItsNotesAndFixits) {
  // One step's whole output: a warning with echo, caret, fix-it and note. It is put in twice
  // below, with another line between, so the repeat is not adjacent.
  const std::string step =
      "p.txt:1:6: warning: 'cabeza' no es ninguna macro; ¿querías decir 'cabecera'?\n"
      "    1 | hola @cabeza;\n"
      "      |      ^\n"
      "fix-it:\"p.txt\":{1:7-1:13}:\"cabecera\"\n"
      "m.txt:4:1: note: en la expansión de 'x'\n";
  const BuildReport report =
      parse_build_output("m.txt:1:1: note: solo\n" + step + "make: otra cosa\n" + step +
                         "q.txt:2:1: error: otra\n"
                         "fix-it:\"a\\\\b \\\"c\\\"\":{2:1-2:1}:\"@end macro\\n\\t\\341\"\n");
  // The lone note, the warning once, and the error. The note is a finding but is not counted,
  // which gives 2 below.
  ASSERT_EQ(report.findings.size(), 3U);
  EXPECT_EQ(report.findings[0].severity, "note");
  EXPECT_EQ(report.counted(), 2U);
  // GCC's escapes: backslash, quote, newline, tab and octal.
  ASSERT_EQ(report.findings[2].fixits.size(), 1U);
  EXPECT_EQ(report.findings[2].fixits[0].file, "a\\b \"c\"");
  // The octal escape \341 stands for one byte, which is kept as it is and not turned into UTF-8.
  EXPECT_EQ(report.findings[2].fixits[0].text, "@end macro\n\t\341");
  const Finding& warning = report.findings[1];
  ASSERT_EQ(warning.notes.size(), 1U);
  ASSERT_EQ(warning.fixits.size(), 1U);
  const FixIt& fixit = warning.fixits[0];
  EXPECT_EQ(fixit.file, "p.txt");
  // The end column is the one after the last replaced: 7 to 13 covers the six letters of cabeza
  // and leaves the @ in column 6 alone.
  EXPECT_EQ(std::vector<long>({fixit.line, fixit.col, fixit.end_line, fixit.end_col}),
            std::vector<long>({1, 7, 1, 13}));
  EXPECT_EQ(fixit.text, "cabecera");
  // The fix-it after the finding said again belongs to it, and goes with it.
  EXPECT_EQ(report.rest, "make: otra cosa\n");
}

// Keeps every finding the report hands on, and prints it too.
class Kept final : public check::FindingSink {
 public:
  // The printer is held by reference and must outlive this sink.
  explicit Kept(check::CompilerFormat& printer) : printer_(printer) {}
  void take(const check::Finding& finding, const check::Report& report) override {
    // Copied in the order they arrive, the same order in which the printer gets them; the test
    // pairs the two lists by index.
    findings.push_back(finding);
    printer_.take(finding, report);
  }
  std::vector<check::Finding> findings;

 private:
  check::CompilerFormat& printer_;
};

// What the checker's own printer writes, read back: every finding with its place, text,
// echoed line, notes and fixes, as the checker made it.
TEST(ParseBuildOutput, ReadsBackWhatTheCheckerPrints) {
  const std::string macros =
      "#vorne file#\n@macro cabecera\n@pars 1\n<h1>@par1;</h1>\n@end macro\n"
      "@macro pie\n\tfin webmaster@example.org\n@end macro\n@macro a\nx\n@macro b\n"
      "@end macro\n";
  // The tab and the two-byte ñ stand before findings, so display columns and byte columns differ
  // and a mix-up of the units would show.
  const std::string page = "uno\n\thola @cabeza; y @cabecera{a,b}\nniño @pie;\n@pie\n";
  for (const check::ColumnUnit unit : {check::ColumnUnit::kDisplay, check::ColumnUnit::kByte}) {
    StringSink output;
    check::CompilerFormat printer(output, {unit, true, true});
    Kept kept(printer);
    check::Report report(kept, false);
    const FixedClock reloj({2025, 12, 30});
    std::string read;
    {
      check::SiteCheck site(report, reloj);
      ASSERT_TRUE(site.macro_file("m.txt", macros));
      site.page("p.txt", page);
      site.finish();
      // The site finishes before the report is ended, and both before the printer is flushed and
      // its output read.
      report.end();
    }
    printer.flush();
    const BuildReport parsed = parse_build_output(output.data());
    EXPECT_EQ(parsed.rest, "");
    // Pointers into kept.findings, valid because nothing is added to it after this point.
    std::vector<const check::Finding*> findings;
    for (const check::Finding& finding : kept.findings) findings.push_back(&finding);
    ASSERT_EQ(parsed.findings.size(), findings.size()) << output.data();
    // Guards against an empty comparison: without findings, the loops below would pass having
    // checked nothing.
    ASSERT_GE(findings.size(), 5U);
    // Indexed by the file number of a place: 0 is the macro file and 1 the page, the order in
    // which they were given to the site.
    const std::string_view texts[] = {macros, page};
    const auto same_place = [&](const Said& said, const check::Place& place) {
      const std::string_view text = texts[place.file];
      check::LineLocator lines(text, unit);
      // The locator counts lines and columns from 0, the printed text from 1, hence the additions
      // below.
      const check::Position position = lines.locate(place.offset);
      EXPECT_EQ(said.file, place.file == 0 ? "m.txt" : "p.txt");
      EXPECT_EQ(said.line, static_cast<long>(position.line + 1));
      EXPECT_EQ(said.col, static_cast<long>(position.column + 1));
      EXPECT_EQ(said.source_line, said.line);
      EXPECT_FALSE(said.source.empty());
      EXPECT_NE(said.caret.find('^'), std::string::npos);
    };
    std::size_t fixits = 0;
    for (std::size_t i = 0; i < findings.size(); ++i) {
      const check::Finding& made = *findings[i];
      const Finding& read_back = parsed.findings[i];
      SCOPED_TRACE(made.text);
      EXPECT_EQ(read_back.text, made.text);
      EXPECT_EQ(read_back.severity, made.severity == check::Severity::kError ? "error" : "warning");
      same_place(read_back, made.place);
      ASSERT_EQ(read_back.notes.size(), made.notes.size());
      for (std::size_t n = 0; n < made.notes.size(); ++n) {
        EXPECT_EQ(read_back.notes[n].text, made.notes[n].text);
        same_place(read_back.notes[n], made.notes[n].place);
      }
      // A fix may hold several edits, and each is printed as a fix-it line of its own. They are
      // flattened in order to match the parsed list, which does not keep the grouping.
      std::vector<const check::Edit*> edits;
      for (const check::Fix& fix : made.fixes) {
        for (const check::Edit& edit : fix.edits) edits.push_back(&edit);
      }
      ASSERT_EQ(read_back.fixits.size(), edits.size());
      for (std::size_t e = 0; e < edits.size(); ++e) {
        const check::Edit& edit = *edits[e];
        const std::string_view text = texts[edit.range.file];
        // Fix-it columns are in bytes whichever unit the findings use, so this locator does not
        // take the loop's unit.
        check::LineLocator lines(text, check::ColumnUnit::kByte);
        const check::Position start = lines.locate(edit.range.offset);
        const check::Position end = lines.locate(edit.range.end);
        const FixIt& fixit = read_back.fixits[e];
        EXPECT_EQ(std::vector<long>({fixit.line, fixit.col, fixit.end_line, fixit.end_col}),
                  std::vector<long>(
                      {static_cast<long>(start.line + 1), static_cast<long>(start.column + 1),
                       static_cast<long>(end.line + 1), static_cast<long>(end.column + 1)}));
        EXPECT_EQ(fixit.text, edit.text);
        ++fixits;
      }
    }
    EXPECT_GE(fixits, 3U);
  }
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
  // The position is read from the end of the place: in a:b.txt:7:2 the last two numbers are line
  // and column, and what precedes them is the file, colon included.
  EXPECT_EQ(report.findings[0].file, "a:b.txt");
  EXPECT_EQ(report.findings[0].line, 7);
  EXPECT_EQ(report.findings[0].source, "");
  EXPECT_EQ(report.findings[1].file, "c.txt");
  EXPECT_EQ(report.findings[1].source, "");  // the next line is a finding, not its echo
  EXPECT_EQ(report.findings[2].text, "la última, sin eco");
  // Each of these lacks one part a finding needs: a column, a known severity, a column number, a
  // file name. They are kept whole and in order.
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
  // An echo is accepted only with a caret line under it. Without one, both lines go back to the
  // rest and the finding keeps an empty source.
  EXPECT_EQ(report.rest, "una línea cualquiera\notra\n");
}

// Complete lines go on as they come, chatter left out; an unfinished one waits for its end,
// but no longer than kLongestHeldLine: output without line ends passes through, held to that.
TEST(LinesWorthShowing, CompleteLinesGoOnAndNoUnfinishedOneGrowsWithoutBound) {
  struct Case {
    std::vector<std::string> reads;  // the output, as it is read
    bool ended;
    std::string shown;
    std::string left;
  };
  // Exactly the longest length that may wait; one more byte makes it pass through, as the cases
  // with "x" and "xy" show.
  const std::string held(kLongestHeldLine, 'x');
  const std::vector<Case> cases = {
      {{"uno\ndo", "s\ntr"}, false, "uno\ndos\n", "tr"},
      {{"uno\ntr"}, true, "uno\ntr", ""},
      {{"make: Nothing to be done for 'all'.\nuno\n"}, true, "uno\n", ""},
      {{held}, false, "", held},
      {{held, "x"}, false, held + "x", ""},
      {{"a\n" + held + "xy"}, false, "a\n" + held + "xy", ""},
  };
  for (const Case& c : cases) {
    std::string pending;
    std::string shown;
    for (const std::string& read : c.reads) {
      // The buffer carries over between reads. In the first case "uno\ndo" shows "uno\n" and
      // leaves "do"; the next read makes it "dos\ntr", which shows "dos\n" and leaves "tr".
      pending += read;
      shown += lines_worth_showing(pending, false);
      // Checked after every read, not only at the end, since the bound must hold while output is
      // still coming.
      EXPECT_LE(pending.size(), kLongestHeldLine);
    }
    // At the end of the output no line end can follow any more, so the unfinished line is given
    // out as it is.
    if (c.ended) shown += lines_worth_showing(pending, true);
    EXPECT_EQ(shown, c.shown) << c.reads.front().substr(0, 40);
    EXPECT_EQ(pending, c.left) << c.reads.front().substr(0, 40);
  }
}

}  // namespace
}  // namespace folixa::serve
