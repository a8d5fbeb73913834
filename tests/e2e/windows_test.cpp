// The Windows programs in Wine, run by the native harness: the Windows counterparts of the
// POSIX-only cases (the two faults a careless port makes, NUL, drive letters and backslashes,
// a long path, a file held open by another program, Ctrl-C during a run).
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "e2e/harness.h"

namespace folixa {
namespace {

using test_support::kBannerBytes;
using test_support::Outcome;
using test_support::Sandbox;

const std::string kProgram = FOLIXA_BIN;
const std::string kChecker = FOLIXA_CHECK_BIN;
const std::string kHolder = FOLIXA_HOLD_FILE;
const std::string kHeaderOnly = "#vorne file#\r\n";

// How a program that Ctrl-C ends exits on Windows, 0xC000013A, as Wine hands its low byte on.
constexpr int kEndedByCtrlC = 0x3A;

std::string quoted(const std::string& text) {
  return "'" + text + "'";
}

// The C runtime's text mode would turn every CR LF folixa writes into CR CR LF, and every LF
// of folixa-check's findings into CR LF.
TEST(Windows, TheConsoleGetsTheBytesAsWritten) {
  Sandbox box;
  box.write("m.txt", "#vorne file#\r\n@macro a\r\nx\r\n@end macro\r\n");
  box.write("in.txt", "@a;\r\n@b");
  const Outcome run = box.run(kProgram, {"in.txt", "m.txt", "out.html"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.console,
            kBannerBytes + "Bytes: 7 Realmente: 6\r\nEl fichero origen es err\xA2neo.");
  EXPECT_EQ(box.read("out.html"), "x\r\n");
  const Outcome check = box.run(kChecker, {"m.txt", "in.txt"});
  EXPECT_EQ(check.status, 1);
  EXPECT_NE(check.console.find("in.txt:2:1: error:"), std::string::npos) << check.console;
  EXPECT_EQ(check.console.find('\r'), std::string::npos) << check.console;
}

// The C runtime's fstat gives inode 0 for every file: without identities of their own, a page
// would copy the old one into itself.
TEST(Windows, APageNeverIncludesItsOwnDestination) {
  Sandbox box;
  box.write("m.txt", kHeaderOnly);
  box.write("out.html", "the old page");
  box.write("in.txt", "[@fichero{out.html}][@fichero{OUT.HTML}][@fichero{.\\out.html}]");
  const Outcome outcome = box.run(kProgram, {"in.txt", "m.txt", "out.html"});
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(outcome.console, kBannerBytes + "Bytes: 62 Realmente: 62\r\n" +
                                 "Problemas abriendo out.html\r\nProblemas abriendo OUT.HTML\r\n" +
                                 "Problemas abriendo .\\out.html\r\n");
  EXPECT_EQ(box.read("out.html"), "[][][]");
}

TEST(Windows, ASourceIsExpandedIntoItself) {
  Sandbox box;
  box.write("m.txt", "#vorne file#\r\n@macro a\r\nuno\r\n@end macro\r\n");
  box.write("page.txt", "@a; @a;\r\n");
  EXPECT_EQ(box.run(kProgram, {"page.txt", "m.txt", "page.txt"}).status, 0);
  EXPECT_EQ(box.read("page.txt"), "uno uno\r\n");
}

// A run that stops leaves the old page as it was, or none where there was none.
TEST(Windows, AFailedRunLeavesThePreviousDestinationExactlyAsItWas) {
  for (const bool exists : {false, true}) {
    Sandbox box;
    box.write("m.txt", "#vorne file#\r\n@macro a\r\n@a;\r\n@end macro\r\n");
    box.write("in.txt", "<@a;>");
    if (exists) box.write("out.html", "keep me");
    const Outcome outcome = box.run(kProgram, {"in.txt", "m.txt", "out.html"});
    EXPECT_EQ(outcome.status, 1);
    EXPECT_TRUE(outcome.console.ends_with("Recursi\xA2n infinita en la macro a (a > a)\r\n"))
        << outcome.console;
    std::vector<std::string> expected = {"in.txt", "m.txt"};
    if (exists) expected.emplace_back("out.html");
    EXPECT_EQ(box.listing(), expected);
    if (exists) {
      EXPECT_EQ(box.read("out.html"), "keep me");
    }
  }
}

// Two runs at once on one destination: one whole page or the other, never a mix.
TEST(Windows, TwoRunsOnOneDestinationLeaveOneWholePage) {
  Sandbox box;
  box.write("m", kHeaderOnly);
  box.write("a", std::string(3 << 20, 'A'));
  box.write("b", std::string(3 << 20, 'B'));
  const std::string script = quoted(kProgram) + " a m out > a.log & " + quoted(kProgram) +
                             " b m out > b.log; echo $? > b.status; wait $!; echo $? > a.status; "
                             "rm -f a.log b.log";
  EXPECT_EQ(box.run("/bin/sh", {"-c", script}).status, 0);
  expect_one_page_of_two_whole(box);
}

TEST(Windows, NulTakesThePageAndKeepsNothing) {
  Sandbox box;
  box.write("m.txt", kHeaderOnly);
  box.write("in.txt", "text\r\n");
  for (const char* device : {"NUL", "nul"}) {
    const Outcome outcome = box.run(kProgram, {"in.txt", "m.txt", device});
    EXPECT_EQ(outcome.status, 0) << device;
    EXPECT_EQ(outcome.console, kBannerBytes + "Bytes: 6 Realmente: 5\r\n") << device;
  }
  EXPECT_EQ(box.listing(), (std::vector<std::string>{"in.txt", "m.txt"}));
}

// Z: is the root of the host's file system in Wine.
TEST(Windows, DriveLettersAndBackslashesNameFiles) {
  Sandbox box;
  box.write("m.txt", kHeaderOnly);
  box.write("sub/in.txt", "[@fichero{sub\\part.html}]");
  box.write("sub/part.html", "parte");
  std::string absolute = "Z:" + box.dir().string() + "/sub/out.html";
  EXPECT_EQ(box.run(kProgram, {"sub\\in.txt", "m.txt", absolute}).status, 0);
  EXPECT_EQ(box.read("sub/out.html"), "[parte]");
  // "Z:name" is the name in the working folder of drive Z:.
  EXPECT_EQ(box.run(kProgram, {"sub\\in.txt", "m.txt", "Z:here.html"}).status, 0);
  EXPECT_EQ(box.read("here.html"), "[parte]");
}

TEST(Windows, APathLongerThanMaxPathIsWritten) {
  Sandbox box;
  box.write("m.txt", kHeaderOnly);
  box.write("in.txt", "profundo");
  std::string deep;
  for (int level = 0; level < 12; ++level) deep += "una-carpeta-de-nombre-largo/";
  std::filesystem::create_directories(box.dir() / deep);
  ASSERT_GT((box.dir() / deep).string().size(), 300U);
  EXPECT_EQ(box.run(kProgram, {"in.txt", "m.txt", deep + "page.html"}).status, 0);
  EXPECT_EQ(box.read(deep + "page.html"), "profundo");
}

// Another program holding a file: a source another program writes to is not read, a page
// another program holds against writing or replacing keeps what it held.
TEST(Windows, AFileHeldByAnotherProgramIsNeitherReadNorLost) {
  struct Case {
    const char* mode;
    const char* held;
    const char* console;
  };
  const Case cases[] = {
      {"writing", "in.txt", "Problemas abriendo: in.txt\r\n"},
      {"writing", "out.html", "Problemas creando: out.html\r\n"},
      {"undeletable", "out.html", "Bytes: 6 Realmente: 6\r\nProblemas escribiendo: out.html\r\n"},
  };
  for (const Case& c : cases) {
    Sandbox box;
    box.write("m.txt", kHeaderOnly);
    box.write("in.txt", "nuevo!");
    box.write("out.html", "the old page");
    const std::string script = quoted(kHolder) + " " + c.mode + " " + c.held +
                               " .held 20000 & holder=$!; "
                               "while [ ! -e .held ]; do sleep 0.01; done; " +
                               quoted(kProgram) + " in.txt m.txt out.html; status=$?; " +
                               "kill $holder; wait $holder; exit $status";
    const Outcome outcome = box.run("/bin/sh", {"-c", script});
    EXPECT_EQ(outcome.status, 1) << c.mode << " " << c.held;
    EXPECT_EQ(outcome.console, kBannerBytes + c.console) << c.mode << " " << c.held;
    EXPECT_EQ(box.read("out.html"), "the old page") << c.mode << " " << c.held;
    EXPECT_EQ(box.listing(), (std::vector<std::string>{".held", "in.txt", "m.txt", "out.html"}));
  }
}

// Ctrl-C while the page is written takes the new file away and ends the run as Ctrl-C does.
TEST(Windows, CtrlCDuringARunRemovesTheNewPage) {
  Sandbox box;
  // Some 150 MB of page, so that the run is still writing when Ctrl-C comes.
  std::string macros =
      "#vorne file#\r\n@macro x\r\n" + std::string(5000, 'x') + "\r\n@end macro\r\n";
  box.write("m.txt", macros);
  std::string page;
  for (int i = 0; i < 30000; ++i) page += "@x;";
  box.write("in.txt", page);
  box.write("out.html", "the old page");
  const std::string script = quoted(kProgram) +
                             " in.txt m.txt out.html > /dev/null & run=$!; "
                             "while ! ls -a | grep -q folixa-; do sleep 0.001; done; "
                             "kill -INT $run; wait $run";
  const Outcome outcome = box.run("/bin/sh", {"-c", script});
  EXPECT_EQ(outcome.status, kEndedByCtrlC);
  EXPECT_EQ(box.read("out.html"), "the old page");
  EXPECT_EQ(box.listing(), (std::vector<std::string>{"in.txt", "m.txt", "out.html"}));
}

}  // namespace
}  // namespace folixa
