// The built program, run on small fixtures: destination bytes, console bytes, exit status.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "e2e/harness.h"
#include "expander/clock.h"
#include "expander/directives.h"

namespace folixa {
namespace {

using namespace std::string_literals;
using test_support::HeldRun;
using test_support::kBannerBytes;
using test_support::kSanitized;
using test_support::Outcome;
using test_support::Sandbox;

const std::string kProgram = FOLIXA_BIN;
// A minimal macro file: the header line the program checks for, then hola, a macro of one
// parameter. Its body is the text between the @pars line and the line end before @end macro, so
// @hola{mundo} gives "Hola, mundo" with no line break added.
const std::string kMacros =
    "#vorne file#\r\n@macro hola\r\n@pars 1\r\nHola, @par1;\r\n@end macro\r\n";
// Printed while kMacros loads, so its presence on the console shows how far a run got. It goes
// with the @pars line: the tests further down whose macros have no @pars expect no such line.
// Accented letters are single bytes of the DOS code page, here \xA3 for u acute.
const std::string kLoaded = "N\xA3m. params. de hola es 1\r\n";

// Compares the whole console text, so a missing, extra or reordered message fails the test, and
// requires the error stream to stay empty. A failure is reported at these lines rather than at the
// caller's, which is why looping tests add a SCOPED_TRACE.
void expect_outcome(const Outcome& outcome, int status, const std::string& console) {
  EXPECT_EQ(outcome.status, status);
  EXPECT_EQ(outcome.console, console);
  EXPECT_EQ(outcome.errors, "");
}

TEST(Run, ExpandsASourceIntoADosTextFile) {
  Sandbox box;
  box.write("m.txt", kMacros);
  box.write("in.txt", "@hola{mundo}\r\nmail@@example.org\r\n");
  // The source holds 12 + 2 + 17 + 2 = 33 bytes. The second figure leaves out the two CRs, giving
  // 31; they come back in the output, where a line end is written as CR LF. The doubled @@ yields
  // one plain @.
  expect_outcome(box.run(kProgram, {"in.txt", "m.txt", "out.html"}), 0,
                 kBannerBytes + kLoaded + "Bytes: 33 Realmente: 31\r\n");
  EXPECT_EQ(box.read("out.html"), "Hola, mundo\r\nmail@example.org\r\n");
}

TEST(Run, FewerThanThreeArgumentsTouchNoFile) {
  const std::vector<std::vector<std::string>> calls = {{}, {"in.txt"}, {"in.txt", "m.txt"}};
  for (const auto& arguments : calls) {
    Sandbox box;
    box.write("in.txt", "x");
    box.write("m.txt", kMacros);
    // The usage text ends without a line break, and no load message comes before it: the argument
    // count is checked before the macro file is read.
    expect_outcome(box.run(kProgram, arguments), 1,
                   kBannerBytes + "Faltan par\xA0metros:\r\n   folixa [origen] [macros] [destino]");
    EXPECT_EQ(box.listing(), (std::vector<std::string>{"in.txt", "m.txt"}));
  }
}

TEST(Run, FurtherArgumentsAreIgnored) {
  Sandbox box;
  box.write("m.txt", kMacros);
  box.write("in.txt", "x");
  expect_outcome(box.run(kProgram, {"in.txt", "m.txt", "out.html", "extra"}), 0,
                 kBannerBytes + kLoaded + "Bytes: 1 Realmente: 1\r\n");
  // The fourth argument must not be taken for another destination.
  EXPECT_FALSE(box.exists("extra"));
}

// Every error up to the opening of the source leaves an existing destination untouched and
// creates none.
TEST(Run, ErrorsBeforeTheDestinationLeaveItAlone) {
  // The console column shows the order of the steps: the two source errors come after kLoaded
  // because the macro file is loaded first, while the macro file errors have no load line before
  // them.
  const struct {
    std::string what;
    std::string macro_file;  // empty: no macro file at all; "/": a directory
    std::string source;      // likewise
    std::string console;
  } cases[] = {
      {"missing macro file", "", "x", "Problemas con el fichero de macros.\r\n"},
      {"macro file is a directory", "/", "x", "Problemas con el fichero de macros.\r\n"},
      {"empty macro file", "\x01", "x", "No es un fichero de macros v\xA0lido.\r\n"},
      {"not a macro file", "<html>\r\n", "x", "No es un fichero de macros v\xA0lido.\r\n"},
      {"truncated macro file", "#vorne file#\r\n@macro hola\r\nHola", "x",
       "El contenido de la macro hola es demasiado grande"},
      {"missing source", kMacros, "", kLoaded + "Problemas abriendo: in.txt\r\n"},
      {"source is a directory", kMacros, "/", kLoaded + "Problemas abriendo: in.txt\r\n"},
  };
  // Runs with and without an existing destination, since a failing run could do harm in two ways:
  // by truncating a page that is there, or by leaving a new empty one behind.
  for (const auto& c : cases) {
    for (const bool destination_exists : {false, true}) {
      Sandbox box;
      if (c.macro_file == "/") {
        // Writing a file below m.txt makes m.txt itself a directory. The same is done for in.txt
        // further down.
        box.write("m.txt/inner", "");
      } else if (c.macro_file == "\x01") {
        // The empty string already means a missing file in the table, so the byte \x01 stands for
        // a file that exists with no content.
        box.write("m.txt", "");
      } else if (!c.macro_file.empty()) {
        box.write("m.txt", c.macro_file);
      }
      if (c.source == "/") {
        box.write("in.txt/inner", "");
      } else if (!c.source.empty()) {
        box.write("in.txt", c.source);
      }
      if (destination_exists) box.write("out.html", "keep me");
      const Outcome outcome = box.run(kProgram, {"in.txt", "m.txt", "out.html"});
      SCOPED_TRACE(c.what);
      expect_outcome(outcome, 1, kBannerBytes + c.console);
      EXPECT_EQ(box.exists("out.html"), destination_exists);
      if (destination_exists) {
        EXPECT_EQ(box.read("out.html"), "keep me");
      }
    }
  }
}

TEST(Run, HeaderOnlyMacroFileLoadsNothing) {
  Sandbox box;
  box.write("m.txt", "#vorne file#\r\n");
  box.write("in.txt", "@hola;");
  // The header alone is a valid macro file, so the run succeeds. With no macro loaded, @hola; is
  // an unknown name and passes through as text, its 6 bytes unchanged.
  expect_outcome(box.run(kProgram, {"in.txt", "m.txt", "out.html"}), 0,
                 kBannerBytes + "Bytes: 6 Realmente: 6\r\n");
  EXPECT_EQ(box.read("out.html"), "@hola;");
}

TEST(Run, DestinationThatCannotBeCreated) {
  // Two ways for the creation to fail: a parent directory that does not exist, and a name already
  // taken by a directory. The console has no "Bytes:" line in either case, so the failure comes
  // before the sizes are reported.
  for (const std::string& destination : {"nodir/out.html"s, "adir"s}) {
    Sandbox box;
    box.write("m.txt", kMacros);
    box.write("in.txt", "x");
    box.write("adir/inner", "");
    expect_outcome(box.run(kProgram, {"in.txt", "m.txt", destination}), 1,
                   kBannerBytes + kLoaded + "Problemas creando: " + destination + "\r\n");
    // The program must not create missing parent directories on its own.
    EXPECT_FALSE(box.exists("nodir"));
  }
}

TEST(Run, ReportsSizesOnDiskAndAsDelivered) {
  // The first figure is the size on disk, the second what remains once CRs are dropped and a
  // Ctrl-Z has ended the text. In the third case 7 + 1 + 14 = 22 bytes lie on disk, but only
  // "antes" and its LF are delivered, 6 in all, and @hola; after the Ctrl-Z is never seen.
  const struct {
    std::string source;
    std::string console;
    std::string output;
  } cases[] = {
      {"", "Bytes: 0 Realmente: 0\r\n", ""},
      // Three CR LF lines, 30 bytes on disk.
      {"linea uno\r\nlinea dos\r\nfinal!\r\n", "Bytes: 30 Realmente: 27\r\n",
       "linea uno\r\nlinea dos\r\nfinal!\r\n"},
      {"antes\r\n\x1A"
       "despues @hola;",
       "Bytes: 22 Realmente: 6\r\n", "antes\r\n"},
      {"a\rb\r\r", "Bytes: 5 Realmente: 2\r\n", "ab"},
  };
  for (const auto& c : cases) {
    Sandbox box;
    box.write("m.txt", "#vorne file#\n");
    box.write("in.txt", c.source);
    expect_outcome(box.run(kProgram, {"in.txt", "m.txt", "out.html"}), 0, kBannerBytes + c.console);
    EXPECT_EQ(box.read("out.html"), c.output);
  }
}

// Sizes are 64-bit: a source over 2 GiB (sparse, all NUL bytes) reports its true figures.
TEST(Run, SourcesOver2GiBReportTheirTrueSize) {
  // Making the file needs a file-size limit above its size: the soft limit is raised for
  // the test's own process, as far as the hard one allows.
  constexpr rlim_t kSize = 2200000000;
  rlimit limit{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &limit), 0);
  // Only the hard limit can rule the test out. An unprivileged process cannot raise it, so the
  // test is skipped rather than failed.
  if (limit.rlim_max != RLIM_INFINITY && limit.rlim_max < kSize) {
    GTEST_SKIP() << "the hard file-size limit (" << limit.rlim_max
                 << " bytes) is below the 2.2 GB file the test makes";
  }
  // Kept so that the raised limit lasts only while the sparse file is made; the program then runs
  // under the limits the test started with.
  const rlimit previous = limit;
  if (limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur < kSize) {
    limit.rlim_cur = limit.rlim_max;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
  }
  Sandbox box;
  box.write("m.txt", "#vorne file#\n");
  box.sparse("big.txt", kSize);
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &previous), 0);
  // 2200000000 is above 2147483647, the largest signed 32-bit value, so a 32-bit count anywhere on
  // the way would show in the figures. Writing to /dev/null avoids putting another 2.2 GB on disk.
  expect_outcome(box.run(kProgram, {"big.txt", "m.txt", "/dev/null"}), 0,
                 kBannerBytes + "Bytes: 2200000000 Realmente: 2200000000\r\n");
}

TEST(Run, ASourceTooLargeForMemoryIsReported) {
  if (kSanitized) GTEST_SKIP() << "the sanitizers need more address space than the limit allows";
  Sandbox box;
  box.write("m.txt", "#vorne file#\n");
  box.sparse("big.txt", 800000000);
  box.write("out.html", "keep me");
  // The shell sets the limit on itself and exec hands it on to the program, whose exit status then
  // becomes the shell's. ulimit -v counts in KiB, so 400000 is about 410 MB, roughly half the 800
  // MB source. The argument after the command string becomes $0, which carries the program's path
  // without quoting it into the script.
  const Outcome outcome = box.run(
      "/bin/sh", {"-c", "ulimit -v 400000 && exec \"$0\" big.txt m.txt out.html", kProgram});
  expect_outcome(outcome, 1, kBannerBytes + "No hay memoria!\r\n");
  // Memory runs out before the destination is touched, so the old page must survive.
  EXPECT_EQ(box.read("out.html"), "keep me");
}

TEST(Run, MalformedInvocationsAreReportedWithoutNewline) {
  Sandbox box;
  box.write("m.txt", "#vorne file#\n");
  box.write("in.txt", "a@b c@d.e@x{");
  // Three invocations are broken: "@b " by the space, "@d." by the dot and "@x{" by the end of the
  // source. Each is dropped together with the character that broke it, leaving "ace", and gives
  // one message. The messages run together because none ends in a line break, and the status stays
  // 0.
  expect_outcome(box.run(kProgram, {"in.txt", "m.txt", "out.html"}), 0,
                 kBannerBytes + "Bytes: 12 Realmente: 12\r\n" +
                     "El fichero origen es err\xA2neo.El fichero origen es err\xA2neo."
                     "El fichero origen es err\xA2neo.");
  EXPECT_EQ(box.read("out.html"), "ace");
}

TEST(Run, ASourceFromAPipeReportsTheBytesConsumed) {
  Sandbox box;
  box.write("m.txt", kMacros);
  // A pipe has no size to ask for, so the first figure has to come from reading: a, CR, LF, b and
  // the 8 bytes of @hola{x} make 12, and 11 without the CR. The doubled backslashes leave the
  // escapes for printf to interpret.
  expect_outcome(
      box.run(kProgram, {"/dev/stdin", "m.txt", "out.html"}, "printf 'a\\r\\nb@hola{x}'"), 0,
      kBannerBytes + kLoaded + "Bytes: 12 Realmente: 11\r\n");
  EXPECT_EQ(box.read("out.html"), "a\r\nbHola, x");
}

TEST(Run, APageCanBeExpandedIntoItself) {
  Sandbox box;
  box.write("m.txt", kMacros);
  box.write("page.html", "<p>@hola{yo}</p>\r\n");
  // Source and destination are the same file, so the source has to be read in full before the page
  // replaces it. The 18 bytes are those of the old page, and its CR accounts for the 17.
  expect_outcome(box.run(kProgram, {"page.html", "m.txt", "page.html"}), 0,
                 kBannerBytes + kLoaded + "Bytes: 18 Realmente: 17\r\n");
  EXPECT_EQ(box.read("page.html"), "<p>Hola, yo</p>\r\n");
  // No working file may remain beside the page after a successful run.
  EXPECT_EQ(box.listing(), (std::vector<std::string>{"m.txt", "page.html"}));
}

TEST(Run, AWriteFailureIsReported) {
  Sandbox box;
  box.write("m.txt", kMacros);
  box.write("in.txt", "text");
  // /dev/full opens normally and fails on writing, so the error shows up only after the sizes have
  // been reported. The status must still be 1.
  expect_outcome(box.run(kProgram, {"in.txt", "m.txt", "/dev/full"}), 1,
                 kBannerBytes + kLoaded + "Bytes: 4 Realmente: 4\r\n" +
                     "Problemas escribiendo: /dev/full\r\n");
  EXPECT_EQ(box.listing(), (std::vector<std::string>{"in.txt", "m.txt"}));
}

TEST(Run, IncludesFilesAndRefusesTheDestination) {
  Sandbox box;
  box.write("m.txt", "#vorne file#\n");
  // The Ctrl-Z ends the included text at "fin", so "resto" must not reach the page.
  box.write("part.html",
            "<b>@hola;</b>\r\nfin\x1A"
            "resto");
  box.write("sub/dir/inner", "");
  // The destination is refused under both spellings, so comparing names as text would not be
  // enough. A directory, a missing file and an invocation with no name complete the failures; each
  // leaves nothing between its brackets and does not change the exit status.
  box.write("in.txt",
            "[@fichero{part.html}][@fichero{out.html}][@fichero{./out.html}]"
            "[@fichero{sub}][@fichero{nofile}][@fichero;]");
  expect_outcome(box.run(kProgram, {"in.txt", "m.txt", "out.html"}), 0,
                 kBannerBytes + "Bytes: 107 Realmente: 107\r\n" +
                     "Problemas abriendo out.html\r\nProblemas abriendo ./out.html\r\n"
                     "Problemas abriendo sub\r\nProblemas abriendo nofile\r\n"
                     "Problemas abriendo \r\n");
  EXPECT_EQ(box.read("out.html"), "[<b>@hola;</b>\r\nfin][][][][][]");
  EXPECT_EQ(box.listing(),
            (std::vector<std::string>{"in.txt", "m.txt", "out.html", "part.html", "sub"}));
}

TEST(Run, WritesTodaysDate) {
  Sandbox box;
  box.write("m.txt", "#vorne file#\n");
  box.write("in.txt", "Hoy: @fecha;");
  // The date is taken on both sides of the run, because midnight may pass in between. Either value
  // is accepted. The later date tests work the same way.
  const std::string before = format_fecha(SystemClock().hoy());
  const Outcome outcome = box.run(kProgram, {"in.txt", "m.txt", "out.html"});
  const std::string after = format_fecha(SystemClock().hoy());
  EXPECT_EQ(outcome.status, 0);
  const std::string written = box.read("out.html");
  EXPECT_TRUE(written == "Hoy: " + before || written == "Hoy: " + after) << written;
}

// Time zones that never share a date: 14 hours east of Greenwich and 12 hours west. The
// POSIX forms need no time zone database.
const struct {
  std::string tz;
  std::time_t offset;  // seconds ahead of UTC
} kFarZones[] = {{"<+14>-14", 14 * 3600L}, {"<-12>+12", -12 * 3600L}};

// Shifts the time and then reads it as UTC, so the result does not depend on the time zone of the
// test's own process. tm_year counts from 1900 and tm_mon from 0, hence the two corrections.
std::string date_at_offset(std::time_t offset) {
  const std::time_t shifted = std::time(nullptr) + offset;
  std::tm utc{};
  gmtime_r(&shifted, &utc);
  return format_fecha({utc.tm_year + 1900, utc.tm_mon + 1, utc.tm_mday});
}

TEST(Run, WithoutSourceDateEpochTheDateIsLocal) {
  Sandbox box;
  box.write("m.txt", "#vorne file#\n");
  box.write("in.txt", "@fecha;");
  for (const auto& zone : kFarZones) {
    const std::string before = date_at_offset(zone.offset);
    const Outcome outcome =
        box.run(kProgram, {"in.txt", "m.txt", "out.html"}, "", {"TZ=" + zone.tz});
    const std::string after = date_at_offset(zone.offset);
    EXPECT_EQ(outcome.status, 0);
    const std::string written = box.read("out.html");
    EXPECT_TRUE(written == before || written == after) << zone.tz << ": " << written;
  }
}

// A zone file of one fixed offset, as zic writes it (version 1, one local time type).
std::string zone_file(std::int32_t offset, const std::string& abbreviation) {
  // The magic and 16 zero bytes (version and reserved) make up the first 20 bytes of the header;
  // six 32-bit counts follow.
  std::string bytes = "TZif" + std::string(16, '\0');
  // Appends the value with its high byte first, as the format requires on any machine: 50400,
  // which is 14 hours, becomes 00 00 C4 E0. Negative offsets arrive as two's complement through
  // the caller's cast.
  const auto put = [&bytes](std::uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8)
      bytes += static_cast<char>((value >> shift) & 0xFFU);
  };
  // Only the fifth count, the number of local time types, is not zero: with no transitions listed,
  // the single type holds at all times. The sixth count, put next, is the length of the
  // abbreviation with its closing NUL.
  for (const std::uint32_t count : {0U, 0U, 0U, 0U, 1U}) put(count);
  put(static_cast<std::uint32_t>(abbreviation.size() + 1));
  put(static_cast<std::uint32_t>(offset));
  // Completes the one type record: not daylight saving time, and an abbreviation starting at index
  // 0.
  bytes += std::string(2, '\0');
  return bytes + abbreviation + '\0';
}

// TZ naming a FIFO would block the run for ever on its open, a directory or a device is no
// zone: each is an unknown zone, UTC, and nothing waits. A hang guard of 60 s only.
TEST(Run, ATimeZoneThatIsNoRegularFileIsUtcAndNothingWaits) {
  Sandbox box;
  box.write("m.txt", "#vorne file#\n");
  box.write("in.txt", "@fecha;");
  ASSERT_EQ(mkfifo((box.dir() / "fifo").c_str(), 0600), 0);
  const std::string fifo = (box.dir() / "fifo").string();
  // The FIFO is named by its path, with the leading colon POSIX allows, and by a bare name looked
  // up in TZDIR, so that a check on one form alone would not pass.
  const struct {
    std::string tz;
    std::string tzdir;
  } cases[] = {
      {fifo, ""},        {":" + fifo, ""}, {"fifo", box.dir().string()}, {box.dir().string(), ""},
      {"/dev/null", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tz);
    std::vector<std::string> environment = {"TZ=" + c.tz};
    if (!c.tzdir.empty()) environment.push_back("TZDIR=" + c.tzdir);
    const std::string before = date_at_offset(0);
    // Nothing ever opens the FIFO for writing, so a plain open for reading would block. timeout
    // then kills the run and returns a failing status, which expect_outcome reports.
    const Outcome outcome =
        box.run("/usr/bin/timeout", {"-s", "KILL", "60", kProgram, "in.txt", "m.txt", "out.html"},
                "", environment);
    const std::string after = date_at_offset(0);
    expect_outcome(outcome, 0, kBannerBytes + "Bytes: 7 Realmente: 7\r\n");
    const std::string written = box.read("out.html");
    EXPECT_TRUE(written == before || written == after) << written;
  }
}

// The zone is read before the run: a zone file rewritten while the page is half written
// does not change the date the page gets.
TEST(Run, TheTimeZoneIsTheOneOfWhenTheRunBegan) {
  Sandbox box;
  box.write("m.txt", "#vorne file#\n");
  // The invocation stands after 3 MiB of text, so the date is expanded late in the run, long after
  // the zone should have been read.
  box.write("in.txt", std::string(3 << 20, 'x') + "@fecha;");
  box.write("zone", zone_file(14 * 3600, "+14"));
  const std::string before = date_at_offset(14 * 3600L);
  HeldRun run(box, kProgram, {"in.txt", "m.txt", "out.html"}, ".folixa-", 1,
              {"TZ=" + (box.dir() / "zone").string()});
  // Without this the zone file could be rewritten after the run had already finished, and the test
  // would pass without proving anything.
  ASSERT_TRUE(run.held());
  box.write("zone", zone_file(-12 * 3600, "-12"));
  EXPECT_EQ(run.finish().status, 0);
  const std::string after = date_at_offset(14 * 3600L);
  const std::string page = box.read("out.html");
  // The old and the new zone never share a date, so a page dated by the rewritten file cannot
  // match. The message prints only what follows the 3 MiB of filler.
  EXPECT_TRUE(page.ends_with(before) || page.ends_with(after)) << page.substr(3 << 20);
}

// The text rules find a CR and a Ctrl-Z wherever they stand in a long run without either,
// which is searched 16 and 64 bytes at a time: at every offset from 0 to 200 of the run, in
// files to include (each read whole from its start) and in the macro file (where the run
// starts after a CR).
TEST(TextRules, ACrOrACtrlZIsFoundAtEveryOffsetOfALongRun) {
  constexpr int kOffsets = 201;
  const auto padded = [](int offset) { return std::string(static_cast<std::size_t>(offset), 'a'); };
  const auto name = [](const char* kind, int offset) {
    return std::string(kind) + std::to_string(offset);
  };
  Sandbox box;
  std::string macros = "#vorne file#\n";
  std::string source;
  std::string page;
  for (int offset = 0; offset < kOffsets; ++offset) {
    // A CR makes the byte after it plain data; a Ctrl-Z ends the file.
    box.write(name("cr", offset), padded(offset) + "\r\r" + padded(300));
    // The 300 bytes after the Ctrl-Z would appear in the page if it were missed.
    box.write(name("z", offset), padded(offset) + "\x1A" + padded(300));
    source += "[@fichero{" + name("cr", offset) + "}|@fichero{" + name("z", offset) + "}]";
    page += "[" + padded(offset) + "\r" + padded(300) + "|" + padded(offset) + "]";
    // The run under test lies between two CRs. Both are dropped, so the body "x\rb...\rc" comes
    // out as "xb...c".
    macros += "@macro " + name("m", offset) + "\nx\rb" + padded(offset) + "\rc\n@end macro\n";
    source += "@" + name("m", offset) + ";";
    page += "xb" + padded(offset) + "c";
  }
  box.write("m.txt", macros);
  box.write("in.txt", source);
  Outcome outcome = box.run(kProgram, {"in.txt", "m.txt", "out.html"});
  EXPECT_EQ(outcome.status, 0);
  const std::string written = box.read("out.html");
  // Compared inside EXPECT_TRUE so that a failure prints two sizes instead of two very long
  // strings.
  EXPECT_TRUE(written == page) << written.size() << " bytes, not " << page.size();

  box.write("in.txt", "@m;");
  for (int offset = 0; offset < kOffsets; ++offset) {
    // A Ctrl-Z ends the whole macro file, so only one offset fits in a file and each needs its own
    // run. The cut hides @end macro, and the unfinished macro is reported as too large; a missed
    // Ctrl-Z would let the file load and the run succeed.
    box.write("m.txt", "#vorne file#\n@macro m\n\rb" + padded(offset) + "\x1A\n@end macro\n");
    outcome = box.run(kProgram, {"in.txt", "m.txt", "out.html"});
    ASSERT_EQ(outcome.status, 1) << offset;
    EXPECT_EQ(outcome.console, kBannerBytes + "El contenido de la macro m es demasiado grande")
        << offset;
  }
}

// 1767139199 is 23:59:59 UTC on 30 December 2025, already the 31st east of Greenwich.
TEST(Run, SourceDateEpochGivesTheUtcDateWhateverTheTimeZone) {
  Sandbox box;
  box.write("m.txt", "#vorne file#\n");
  box.write("in.txt", "@fecha;");
  // The empty value and the named zones are here because they must make no difference, whether or
  // not the machine has a zone database.
  std::vector<std::string> zones = {"", "UTC0", "Pacific/Kiritimati", "Etc/GMT+12"};
  for (const auto& zone : kFarZones) zones.push_back(zone.tz);
  for (const std::string& tz : zones) {
    const Outcome outcome = box.run(kProgram, {"in.txt", "m.txt", "out.html"}, "",
                                    {"SOURCE_DATE_EPOCH=1767139199", "TZ=" + tz});
    expect_outcome(outcome, 0, kBannerBytes + "Bytes: 7 Realmente: 7\r\n");
    EXPECT_EQ(box.read("out.html"), "30 de Diciembre de 2025") << tz;
  }
}

// A value that is no count of seconds from 0 to the end of the year 9999 stops the run right
// after the command line is checked: no macro file loaded, no destination.
TEST(Run, AnInvalidSourceDateEpochStopsBeforeAnyFile) {
  // A variable that is set but empty is an error, unlike one that is not set. 253402300800 is the
  // first second of the year 10000, one past the last value accepted, and the final entry does not
  // fit in 64 bits.
  for (const std::string value :
       {"", "abc", "-1", "1.5", " 1", "253402300800", "99999999999999999999999999999999"}) {
    Sandbox box;
    box.write("m.txt", kMacros);
    box.write("in.txt", "@fecha;");
    const Outcome outcome =
        box.run(kProgram, {"in.txt", "m.txt", "out.html"}, "", {"SOURCE_DATE_EPOCH=" + value});
    SCOPED_TRACE(value);
    std::string console = kBannerBytes + "SOURCE_DATE_EPOCH no es v\xA0lida: ";
    console += value + "\r\n";
    expect_outcome(outcome, 1, console);
    EXPECT_EQ(box.listing(), (std::vector<std::string>{"in.txt", "m.txt"}));
  }
}

// A run that stops writes no page: the destination is not created.
TEST(Run, RunawayExpansionStopsWithoutAPage) {
  // The message gives the path of calls from the first macro to the one that repeats. In the
  // second case a calls b and b calls a again, hence "a > b > a".
  const struct {
    std::string macros;
    std::string console;
  } cases[] = {
      {"@macro a\r\nA@a;\r\n@end macro\r\n", "Recursi\xA2n infinita en la macro a (a > a)\r\n"},
      {"@macro a\r\n@b;\r\n@end macro\r\n@macro b\r\nB@a;\r\n@end macro\r\n",
       "Recursi\xA2n infinita en la macro a (a > b > a)\r\n"},
  };
  for (const auto& c : cases) {
    Sandbox box;
    box.write("m.txt", "#vorne file#\r\n" + c.macros);
    box.write("in.txt", "<@a;>");
    // The sizes are printed first: a macro calling itself loads without complaint and is caught
    // only on expansion. By then the "<" has been dealt with, and still neither a page nor a
    // working file may remain.
    expect_outcome(box.run(kProgram, {"in.txt", "m.txt", "out.html"}), 1,
                   kBannerBytes + "Bytes: 5 Realmente: 5\r\n" + c.console);
    EXPECT_EQ(box.listing(), (std::vector<std::string>{"in.txt", "m.txt"}));
  }
}

TEST(Run, AChainOf2000MacrosStopsAt1000Levels) {
  std::string macros = "#vorne file#\n";
  for (int i = 1; i <= 2000; ++i) {
    // Each macro calls the next, so no name repeats and the recursion check never applies; only
    // the depth limit can stop the run. m1 to m1000 fill the 1000 levels, and the message names
    // m1001, the first one refused.
    macros +=
        "@macro m" + std::to_string(i) + "\n" + "@m" + std::to_string(i + 1) + ";\n@end macro\n";
  }
  Sandbox box;
  box.write("m.txt", macros);
  box.write("in.txt", "@m1;");
  expect_outcome(box.run(kProgram, {"in.txt", "m.txt", "out.html"}), 1,
                 kBannerBytes + "Bytes: 4 Realmente: 4\r\nDemasiadas macros anidadas en m1001\r\n");
  EXPECT_FALSE(box.exists("out.html"));
}

}  // namespace
}  // namespace folixa
