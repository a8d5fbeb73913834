// The built program under console, disk and input faults: a page is written whole or not at
// all, and no input or fault costs it its exit status.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "e2e/harness.h"

namespace folixa {
namespace {

using test_support::HeldRun;
using test_support::kBannerBytes;
using test_support::kSanitized;
using test_support::Outcome;
using test_support::Sandbox;

const std::string kProgram = FOLIXA_BIN;
const std::string kDeps = FOLIXA_DEPS_BIN;
const std::string kHeaderOnly = "#vorne file#\r\n";
const std::string kRecursive = "#vorne file#\r\n@macro a\r\nA@a;\r\n@end macro\r\n";

// `lines` lines "@x y": each a malformed invocation, reported on the console, so that the
// console holds far more than the page.
std::string malformed_lines(int lines) {
  std::string text;
  for (int i = 0; i < lines; ++i) text += "@x y\n";
  return text;
}

std::string repeated(const std::string& piece, std::size_t times) {
  std::string text;
  text.reserve(piece.size() * times);
  for (std::size_t i = 0; i < times; ++i) text += piece;
  return text;
}

std::string contents_of(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

std::string as_dos(const std::string& text) {
  std::string dos;
  for (const char byte : text) {
    if (byte == '\n') dos += '\r';
    dos += byte;
  }
  return dos;
}

// With standard output closed, the destination would open as descriptor 1 and receive the
// console's reports.
TEST(Console, ClosedStandardStreamsNeverReceiveThePage) {
  for (const char* closing : {">&-", "<&- >&- 2>&-"}) {
    Sandbox box;
    box.write("m", kHeaderOnly);
    box.write("s", malformed_lines(40000));
    const Outcome outcome =
        box.run("/bin/sh", {"-c", std::string("exec \"$0\" s m out ") + closing, kProgram});
    SCOPED_TRACE(closing);
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(box.read("out"), repeated("y\r\n", 40000));
  }
}

// A console whose reader has gone is ignored; a destination that is such a pipe is reported.
TEST(Console, AReaderThatGoesAwayCostsNothingButAPipeDestinationIsReported) {
  Sandbox box;
  box.write("m", kHeaderOnly);
  box.write("s", malformed_lines(40000));
  Outcome outcome = box.run_into_broken_pipe(kProgram, {"s", "m", "out"}, 1);
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(box.read("out"), repeated("y\r\n", 40000));

  outcome = box.run_into_broken_pipe(kProgram, {"s", "m", "/dev/fd/3"}, 3);
  EXPECT_EQ(outcome.status, 1);
  EXPECT_TRUE(outcome.console.ends_with("Problemas escribiendo: /dev/fd/3\r\n")) << outcome.console;
}

TEST(Integrity, AFailedRunLeavesThePreviousDestinationExactlyAsItWas) {
  const struct {
    std::string what;
    std::string macros;
    std::string source;
    std::vector<std::string> faults;  // the shim's, when a system call must fail
    std::string console;              // how the console ends
  } cases[] = {
      {"recursion", kRecursive, "<@a;>", {}, "Recursi\xA2n infinita en la macro a (a > a)\r\n"},
      {"write error",
       kHeaderOnly,
       "text",
       {"FOLIXA_FAULT_WRITE=out.html:1"},
       "Problemas escribiendo: out.html\r\n"},
      {"write error after the first block",
       kHeaderOnly,
       std::string(3 << 20, 'x'),
       {"FOLIXA_FAULT_WRITE=out.html:2"},
       "Problemas escribiendo: out.html\r\n"},
      {"read error in an inclusion",
       kHeaderOnly,
       "<@fichero{big.html}>",
       {"FOLIXA_FAULT_READ=big.html:2"},
       "Problemas abriendo big.html\r\n"},
  };
  for (const auto& c : cases) {
    for (const bool exists : {false, true}) {
      Sandbox box;
      box.write("m.txt", c.macros);
      box.write("in.txt", c.source);
      box.write("big.html", std::string(2 << 20, 'b'));
      if (exists) box.write("out.html", "keep me");
      const Outcome outcome =
          box.run_with_faults(kProgram, {"in.txt", "m.txt", "out.html"}, c.faults);
      SCOPED_TRACE(c.what + (exists ? ", destination present" : ", no destination"));
      EXPECT_EQ(outcome.status, 1);
      EXPECT_TRUE(outcome.console.ends_with(c.console)) << outcome.console;
      std::vector<std::string> expected = {"big.html", "in.txt", "m.txt"};
      if (exists) expected.emplace_back("out.html");
      EXPECT_EQ(box.listing(), expected);
      if (exists) {
        EXPECT_EQ(box.read("out.html"), "keep me");
      }
    }
  }
}

TEST(Integrity, APageExpandedIntoItselfThatStopsIsKept) {
  Sandbox box;
  box.write("mr", kRecursive);
  const std::string page = "<@a;>\r\n" + repeated("resto de la p\xA0gina\r\n", 5000);
  box.write("page", page);
  const Outcome outcome = box.run(kProgram, {"page", "mr", "page"});
  EXPECT_EQ(outcome.status, 1);
  EXPECT_EQ(box.read("page"), page);
  EXPECT_EQ(box.listing(), (std::vector<std::string>{"mr", "page"}));
}

// Run A writes its first block, then waits while run B writes the whole destination; then A
// goes on. Each run's page replaces the destination whole: it ends as one of them, unmixed.
TEST(Integrity, TwoRunsOnOneDestinationLeaveOneWholePage) {
  Sandbox box;
  box.write("m", kHeaderOnly);
  box.write("a", std::string(3 << 20, 'A'));
  box.write("b", std::string(3 << 20, 'B'));
  const std::string script =
      "env LD_PRELOAD=\"$1\" ASAN_OPTIONS=\"$ASAN_OPTIONS:verify_asan_link_order=0\" "
      "FOLIXA_FAULT_HOLD=out:2:\"$PWD\" \"$0\" a m out > a.log & "
      "i=0; while [ ! -e held ] && [ $i -lt 3000 ]; do sleep 0.01; i=$((i+1)); done; "
      "\"$0\" b m out > b.log; echo $? > b.status; touch go; wait $!; echo $? > a.status; "
      "rm -f held go a.log b.log";
  const Outcome outcome =
      box.run("/bin/sh", {"-c", script, kProgram, std::string(FOLIXA_FAULT_SHIM)});
  EXPECT_EQ(outcome.status, 0);
  expect_one_page_of_two_whole(box);
}

TEST(Integrity, TheReplacedPageKeepsItsPermissionsAndLinksAreFollowed) {
  Sandbox box;
  box.write("m", kHeaderOnly);
  box.write("in", "nuevo");
  box.write("site/page.html", "viejo");
  std::filesystem::permissions(box.dir() / "site/page.html",
                               std::filesystem::perms::owner_read |
                                   std::filesystem::perms::owner_write |
                                   std::filesystem::perms::group_read);
  std::filesystem::create_symlink("site/page.html", box.dir() / "link.html");
  std::filesystem::create_symlink("site/new.html", box.dir() / "dangling.html");

  EXPECT_EQ(box.run(kProgram, {"in", "m", "link.html"}).status, 0);
  EXPECT_TRUE(std::filesystem::is_symlink(box.dir() / "link.html"));
  EXPECT_EQ(box.read("site/page.html"), "nuevo");
  EXPECT_EQ(std::filesystem::status(box.dir() / "site/page.html").permissions(),
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write |
                std::filesystem::perms::group_read);

  EXPECT_EQ(box.run(kProgram, {"in", "m", "dangling.html"}).status, 0);
  EXPECT_TRUE(std::filesystem::is_symlink(box.dir() / "dangling.html"));
  EXPECT_EQ(box.read("site/new.html"), "nuevo");
  std::vector<std::string> site;
  for (const auto& entry : std::filesystem::directory_iterator(box.dir() / "site")) {
    site.push_back(entry.path().filename().string());
  }
  std::sort(site.begin(), site.end());
  EXPECT_EQ(site, (std::vector<std::string>{"new.html", "page.html"}));
}

TEST(Integrity, ADestinationThatIsNoRegularFileIsWrittenDirectly) {
  Sandbox box;
  box.write("m", kHeaderOnly);
  box.write("in", "directo\n");
  const Outcome outcome =
      box.run("/bin/sh", {"-c", "\"$0\" in m /dev/fd/3 3>&1 >console | cat", kProgram});
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(outcome.console, "directo\r\n");
  EXPECT_EQ(box.read("console"), kBannerBytes + "Bytes: 8 Realmente: 8\r\n");
}

TEST(ReadErrors, AReadErrorInTheMacroFileStopsTheRun) {
  // The first read, or one past the first block, where the definition that matters lies.
  for (const std::string read : {"1", "2"}) {
    SCOPED_TRACE(read);
    Sandbox box;
    box.write("m.txt", kHeaderOnly + repeated("comentario\r\n", 8000) +
                           "@macro hola\r\nHOLA\r\n@end macro\r\n");
    box.write("in.txt", "@hola;");
    box.write("out.html", "keep me");
    const Outcome outcome = box.run_with_faults(kProgram, {"in.txt", "m.txt", "out.html"},
                                                {"FOLIXA_FAULT_READ=m.txt:" + read});
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.console, kBannerBytes + "Problemas con el fichero de macros.\r\n");
    EXPECT_EQ(box.read("out.html"), "keep me");
  }
}

TEST(ReadErrors, AnInclusionThatFailsOnceCopyingStopsTheRunAndFolixaDepsWritesNoRule) {
  Sandbox box;
  box.write("m.txt", kHeaderOnly);
  box.write("big.html", std::string(2000000, 'b'));
  box.write("in.txt", "<@fichero{big.html}>");
  box.write("out.html", "keep me");
  const std::vector<std::string> arguments = {"in.txt", "m.txt", "out.html"};
  const std::vector<std::string> fault = {"FOLIXA_FAULT_READ=big.html:2"};
  Outcome outcome = box.run_with_faults(kProgram, arguments, fault);
  EXPECT_EQ(outcome.status, 1);
  EXPECT_EQ(outcome.console,
            kBannerBytes + "Bytes: 20 Realmente: 20\r\nProblemas abriendo big.html\r\n");
  EXPECT_EQ(box.read("out.html"), "keep me");

  outcome = box.run_with_faults(kDeps, arguments, fault);
  EXPECT_EQ(outcome.status, 1);
  EXPECT_EQ(outcome.console, "");
  EXPECT_EQ(outcome.errors, "folixa-deps: error: folixa se detiene: Problemas abriendo big.html\n");
}

// A file that opens but cannot be read is reported and the run goes on, as for a missing
// one; folixa-deps does not list it, and fails the page it has written, as for any error.
// (A large one is read as it is copied, not first.)
TEST(ReadErrors, AnInclusionThatCannotBeReadAtAllIsNotListed) {
  Sandbox box;
  box.write("m.txt", kHeaderOnly);
  box.write("part.html", std::string(2000000, 'p'));
  box.write("ok.html", "bien");
  box.write("in.txt", "@fichero{part.html}@fichero{ok.html}");
  const Outcome outcome = box.run_with_faults(kDeps, {"in.txt", "m.txt", "out.html"},
                                              {"FOLIXA_FAULT_READ=part.html:1"});
  EXPECT_EQ(outcome.status, 1);
  EXPECT_EQ(outcome.console, "out.html: in.txt m.txt ok.html\nok.html:\n");
  // The check could open it: what folixa reported is said in the check's words.
  EXPECT_EQ(outcome.errors,
            "folixa-deps: error: no se puede incluir 'part.html': no se ha podido leer; folixa "
            "avisa 'Problemas abriendo' y no escribe nada\n");
}

// Files of /proc report a size of 0 and hold more.
TEST(ReadErrors, AFileIsCopiedToItsRealEndWhateverSizeItReports) {
  Sandbox box;
  box.write("m", kHeaderOnly);
  box.write("in", "[@fichero{/proc/version}]");
  ASSERT_EQ(std::filesystem::file_size("/proc/version"), 0U);
  const Outcome outcome = box.run(kProgram, {"in", "m", "out"});
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(box.read("out"), "[" + as_dos(contents_of("/proc/version")) + "]");
}

// A FIFO without a writer would block the open for ever, /dev/zero never end.
TEST(Inclusion, OnlyRegularFilesAreCopiedAndNothingWaits) {
  Sandbox box;
  box.write("m", kHeaderOnly);
  ASSERT_EQ(mkfifo((box.dir() / "fifo").c_str(), 0600), 0);
  box.write("in", "[@fichero{fifo}][@fichero{/dev/zero}][@fichero{/dev/null}]");
  // A hang guard only: the run takes milliseconds.
  const Outcome outcome =
      box.run("/usr/bin/timeout", {"-s", "KILL", "60", kProgram, "in", "m", "out"});
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(outcome.console, kBannerBytes + "Bytes: 58 Realmente: 58\r\n" +
                                 "Problemas abriendo fifo\r\nProblemas abriendo /dev/zero\r\n" +
                                 "Problemas abriendo /dev/null\r\n");
  EXPECT_EQ(box.read("out"), "[][][]");
}

// Every list of "@a{" x 1,000,000 is unclosed. A hang guard of 30 s of processor time, far
// above the milliseconds the run takes: reading each list to the end of the text took
// minutes.
TEST(Linear, UnclosedListsAreReadOnce) {
  Sandbox box;
  box.write("m", kHeaderOnly);
  box.write("in", repeated("@a{", 1000000));
  box.write("out", "keep me");
  const Outcome outcome =
      box.run("/bin/sh", {"-c", "ulimit -t 30 && exec \"$0\" in m out > /dev/null", kProgram});
  EXPECT_EQ(outcome.status, 0);
  // Each is malformed, and nothing of it is written.
  EXPECT_EQ(box.read("out"), "");
}

TEST(Memory, NoMemoryIsReportedNeverAnAbort) {
  if (kSanitized) GTEST_SKIP() << "the sanitizers need more address space than the limits allow";
  bool reported = false;
  // From a limit that the program cannot even be loaded in up to one it runs in.
  for (int limit = 2000; limit <= 16000; limit += 250) {
    Sandbox box;
    box.write("m", kHeaderOnly);
    box.write("s", malformed_lines(40000));
    box.write("out", "keep me");
    const Outcome outcome =
        box.run("/bin/sh",
                {"-c", "ulimit -v " + std::to_string(limit) + " && exec \"$0\" s m out", kProgram});
    if (outcome.status == 127) continue;  // the loader found no room for the libraries
    SCOPED_TRACE(limit);
    ASSERT_TRUE(outcome.status == 0 || outcome.status == 1) << outcome.status;
    EXPECT_EQ(outcome.console.rfind(kBannerBytes, 0), 0U);
    if (outcome.status == 1) {
      reported = true;
      EXPECT_TRUE(outcome.console.ends_with("No hay memoria!\r\n")) << outcome.console;
      EXPECT_EQ(box.read("out"), "keep me");
    } else {
      EXPECT_EQ(box.read("out"), repeated("y\r\n", 40000));
    }
  }
  EXPECT_TRUE(reported);
}

// Just above the least room the program can be started in, it finds no memory at all, not
// even for the C++ runtime's reserve for exceptions: it says so, and never aborts. Each limit
// from there, a few kilobytes apart.
TEST(Memory, AProgramThatFindsNoMemoryAtItsStartSaysSo) {
  if (kSanitized) GTEST_SKIP() << "the sanitizers need more address space than the limits allow";
  Sandbox box;
  box.write("m", kHeaderOnly);
  box.write("s", "x\n");
  const auto run = [&](int limit) {
    return box.run(
        "/bin/sh",
        {"-c", "ulimit -v " + std::to_string(limit) + " && exec \"$0\" s m out", kProgram});
  };
  int least = 1000;
  while (least < 64000 && run(least).status == 127) least += 32;  // the libraries do not fit
  int reported = 0;
  for (int limit = least; limit < least + 400; limit += 8) {
    SCOPED_TRACE(limit);
    const Outcome outcome = run(limit);
    if (outcome.status == 127) continue;
    ASSERT_TRUE(outcome.status == 0 || outcome.status == 1) << outcome.status;
    if (outcome.status == 1) {
      ++reported;
      EXPECT_EQ(outcome.console.rfind(kBannerBytes, 0), 0U);
      EXPECT_TRUE(outcome.console.ends_with("No hay memoria!\r\n")) << outcome.console;
    }
  }
  EXPECT_GT(reported, 0);
}

// A destination written directly keeps what the run wrote before memory ran out.
TEST(Memory, WhatWasWrittenDirectlyBeforeMemoryRanOutIsKept) {
  if (kSanitized) GTEST_SKIP() << "the sanitizers need more address space than the limit allows";
  Sandbox box;
  box.write("m", kHeaderOnly);
  // Twenty million values, at 8 bytes each, cost far more than the limit; their text alone
  // fits.
  box.write("big", repeated("antes\n", 100) + "@x{" + repeated(",", 20000000) + "}");
  const Outcome outcome = box.run(
      "/bin/sh", {"-c",
                  "ulimit -v 100000 && { \"$0\" big m /dev/fd/3 3>&1 >console; echo $? >status; }"
                  " | cat > page",
                  kProgram});
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(box.read("status"), "1\n");
  EXPECT_EQ(box.read("console"),
            kBannerBytes + "Bytes: 20000604 Realmente: 20000604\r\nNo hay memoria!\r\n");
  EXPECT_EQ(box.read("page"), repeated("antes\r\n", 100));
}

// A page of 3 MiB, written in several blocks, over an old one.
void write_large_page(const Sandbox& box) {
  box.write("m", kHeaderOnly);
  box.write("in", std::string(3 << 20, 'x'));
  box.write("out.html", "keep me");
}

void expect_old_page_kept(const Sandbox& box) {
  EXPECT_EQ(box.read("out.html"), "keep me");
  EXPECT_EQ(box.listing(), (std::vector<std::string>{"in", "m", "out.html"}));
}

// An ending signal while the page is written: the new file goes, the old page stays, and
// the run ends by that signal, as whoever started it (make, a shell) must see. A signal the
// run was started ignoring (nohup) stays ignored.
TEST(Signals, AnEndingSignalRemovesTheNewPageAndEndsTheRunAsItWould) {
  for (const int number : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
    for (const bool ignored : {false, true}) {
      SCOPED_TRACE(std::string(strsignal(number)) + (ignored ? ", ignored" : ""));
      Sandbox box;
      write_large_page(box);
      HeldRun run(box, kProgram, {"in", "m", "out.html"}, ".folixa-", 2, {},
                  ignored ? std::vector<int>{number} : std::vector<int>{});
      ASSERT_TRUE(run.held());
      run.signal(number);
      const Outcome outcome = run.finish();
      if (ignored) {
        EXPECT_EQ(outcome.status, 0);
        EXPECT_EQ(box.read("out.html").size(), std::size_t{3} << 20);
        EXPECT_EQ(box.listing(), (std::vector<std::string>{"in", "m", "out.html"}));
      } else {
        EXPECT_EQ(outcome.status, 128 + number);
        expect_old_page_kept(box);
      }
    }
  }
}

// `ulimit -f` makes the system refuse a write past the limit: a write error like any other.
TEST(Signals, AFileSizeLimitIsAWriteError) {
  Sandbox box;
  write_large_page(box);
  // In blocks of 512 bytes: 1 MiB.
  const Outcome outcome =
      box.run("/bin/sh", {"-c", "ulimit -f 2048 && exec \"$0\" in m out.html", kProgram});
  EXPECT_EQ(outcome.status, 1);
  EXPECT_TRUE(outcome.console.ends_with("Problemas escribiendo: out.html\r\n")) << outcome.console;
  expect_old_page_kept(box);
}

// A source large enough to be expanded where it lies, changed by another program while the
// page is half written: the page would mix two versions of it, and is not put in place.
TEST(SourceChanges, ASourceChangedDuringTheRunStopsIt) {
  const struct {
    std::string what;
    std::string command;  // run in the sandbox while the run holds
  } cases[] = {
      {"grown", "printf y >> in"},
      {"rewritten in place", "sleep 0.05 && printf yyyy | dd of=in conv=notrunc status=none"},
      {"cut short", "truncate -s 1000 in"},
      {"emptied", ": > in"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Sandbox box;
    write_large_page(box);
    HeldRun run(box, kProgram, {"in", "m", "out.html"}, ".folixa-", 2);
    ASSERT_TRUE(run.held());
    ASSERT_EQ(box.run("/bin/sh", {"-c", c.command}).status, 0);
    const Outcome outcome = run.finish();
    EXPECT_EQ(outcome.status, 1);
    EXPECT_TRUE(outcome.console.ends_with("Problemas abriendo: in\r\n")) << outcome.console;
    expect_old_page_kept(box);
  }
}

// Cut short under a run that writes straight into a pipe, a source reads as NUL bytes from
// there on: not a block of them reaches the pipe.
TEST(SourceChanges, ASourceCutShortIsFoundBeforeItsRestIsWritten) {
  Sandbox box;
  box.write("m", kHeaderOnly);
  box.write("in", std::string(8 << 20, 'x'));
  HeldRun run(
      box, "/bin/sh",
      {"-c", "{ \"$0\" in m /dev/fd/3 3>&1 >console; echo $? > status; } | cat > page", kProgram},
      "pipe", 2);
  ASSERT_TRUE(run.held());
  std::filesystem::resize_file(box.dir() / "in", 0);
  EXPECT_EQ(run.finish().status, 0);
  EXPECT_EQ(box.read("status"), "1\n");
  EXPECT_EQ(box.read("console"),
            kBannerBytes + "Bytes: 8388608 Realmente: 8388608\r\n" + "Problemas abriendo: in\r\n");
  const std::string page = box.read("page");
  EXPECT_LE(page.size(), std::size_t{2} << 20);
  EXPECT_EQ(page.find('\0'), std::string::npos);
}

// Out of descriptors, a file to include may well exist: the run stops rather than leave it
// out. From a limit too low to open the macro file up to one the whole run fits in, every
// run either completes with the fragment or stops with the page kept.
TEST(Descriptors, OutOfDescriptorsAnInclusionStopsTheRun) {
  if (kSanitized) GTEST_SKIP() << "the sanitizers' own checks need descriptors";
  bool stopped_at_inclusion = false;
  for (const bool exists : {false, true}) {
    for (int limit = 3; limit <= 12; ++limit) {
      SCOPED_TRACE(std::to_string(limit) + (exists ? ", replacing a page" : ", a new page"));
      Sandbox box;
      box.write("m", kHeaderOnly);
      box.write("part.html", "fragmento");
      box.write("in", "[@fichero{part.html}]");
      if (exists) box.write("out.html", "keep me");
      const Outcome outcome = box.run(
          "/bin/sh",
          {"-c", "ulimit -n " + std::to_string(limit) + " && exec \"$0\" in m out.html", kProgram});
      if (outcome.status == 127) continue;  // the loader had no descriptor for the libraries
      if (outcome.status == 0) {
        EXPECT_EQ(box.read("out.html"), "[fragmento]");
        continue;
      }
      ASSERT_EQ(outcome.status, 1);
      std::vector<std::string> files = {"in", "m", "part.html"};
      if (exists) {
        EXPECT_EQ(box.read("out.html"), "keep me");
        files.insert(files.begin() + 2, "out.html");
      }
      EXPECT_EQ(box.listing(), files);
      if (outcome.console.ends_with("Problemas abriendo part.html\r\n"))
        stopped_at_inclusion = true;
    }
  }
  EXPECT_TRUE(stopped_at_inclusion);
}

// The new page is closed before it takes the old one's place; a close that reports the
// last bytes lost is a write error.
TEST(Integrity, AFailingCloseOfTheNewPageKeepsTheOldOne) {
  for (const bool exists : {false, true}) {
    Sandbox box;
    box.write("m", kHeaderOnly);
    box.write("in", "nuevo");
    if (exists) box.write("out.html", "keep me");
    const Outcome outcome =
        box.run_with_faults(kProgram, {"in", "m", "out.html"}, {"FOLIXA_FAULT_CLOSE=.folixa-:1"});
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.console,
              kBannerBytes + "Bytes: 5 Realmente: 5\r\nProblemas escribiendo: out.html\r\n");
    EXPECT_EQ(box.exists("out.html"), exists);
    if (exists) {
      EXPECT_EQ(box.read("out.html"), "keep me");
    }
    EXPECT_EQ(box.listing().size(), exists ? 3U : 2U);
  }
}

// A read may deliver less than it could without the file having ended: the source, a file
// kept for the run and one copied as it is read are all read to their end.
TEST(ReadErrors, AShortReadIsNoEnd) {
  const std::string big(3 << 20, 'b');
  const struct {
    std::string what;
    std::string fault;
  } cases[] = {
      {"the source", "FOLIXA_FAULT_SHORT=in:1"},
      {"a small included file", "FOLIXA_FAULT_SHORT=small.html:1"},
      {"a large included file", "FOLIXA_FAULT_SHORT=big.html:1"},
      {"the macro file", "FOLIXA_FAULT_SHORT=m:1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Sandbox box;
    box.write("m", kHeaderOnly + "@macro fin\r\nFIN\r\n@end macro\r\n");
    box.write("small.html", "pequeño");
    box.write("big.html", big);
    box.write("in",
              "[@fichero{small.html}][@fichero{big.html}]" + std::string(1000, 'i') + "@fin;");
    const Outcome outcome = box.run_with_faults(kProgram, {"in", "m", "out"}, {c.fault});
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(box.read("out"), "[pequeño][" + big + "]" + std::string(1000, 'i') + "FIN");
  }
}

// Files of /sys report a size of 4096 and hold fewer bytes: what they hold is the text.
TEST(ReadErrors, AFileThatHoldsLessThanItReportsIsReadToItsEnd) {
  const std::string file = "/sys/kernel/mm/transparent_hugepage/enabled";
  if (!std::filesystem::exists(file)) GTEST_SKIP() << file << " is not there";
  const std::string held = contents_of(file);
  ASSERT_GT(std::filesystem::file_size(file), held.size());
  Sandbox box;
  box.write("m", kHeaderOnly);
  box.write("in", "[@fichero{" + file + "}]");
  Outcome outcome = box.run(kProgram, {"in", "m", "out"});
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(box.read("out"), "[" + as_dos(held) + "]");
  outcome = box.run(kProgram, {file, "m", "out"});
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(outcome.console, kBannerBytes +
                                 "Bytes: " + std::to_string(std::filesystem::file_size(file)) +
                                 " Realmente: " + std::to_string(held.size()) + "\r\n");
  EXPECT_EQ(box.read("out"), as_dos(held));
}

// A pipe has no size: its text is gathered in growing blocks, and a read error there is the
// source's.
TEST(ReadErrors, APipeSourceIsReadWholeAndItsErrorsReported) {
  Sandbox box;
  box.write("m", kHeaderOnly);
  std::string text;
  for (int i = 0; text.size() < 300000; ++i) text += "linea " + std::to_string(i) + "\n";
  box.write("text", text);
  Outcome outcome = box.run(kProgram, {"/dev/stdin", "m", "out"}, "cat text");
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(box.read("out"), as_dos(text));
  EXPECT_EQ(outcome.console, kBannerBytes + "Bytes: " + std::to_string(text.size()) +
                                 " Realmente: " + std::to_string(text.size()) + "\r\n");

  box.write("out", "keep me");
  for (const std::string read : {"1", "3"}) {
    std::string command = R"(cat text | env LD_PRELOAD="$1" FOLIXA_FAULT_READ=pipe:)";
    command +=
        read + R"( ASAN_OPTIONS="$ASAN_OPTIONS:verify_asan_link_order=0" "$0" /dev/stdin m out)";
    outcome = box.run("/bin/sh", {"-c", command, kProgram, FOLIXA_FAULT_SHIM});
    EXPECT_EQ(outcome.status, 1) << read;
    EXPECT_EQ(outcome.console, kBannerBytes + "Problemas abriendo: /dev/stdin\r\n");
    EXPECT_EQ(box.read("out"), "keep me");
  }
}

}  // namespace
}  // namespace folixa
