// The clock that SOURCE_DATE_EPOCH chooses.
#include "expander/clock.h"

#include <gtest/gtest.h>

#include <string>

namespace folixa {
namespace {

// Checks how choose_clock turns the text of SOURCE_DATE_EPOCH into a clock or a rejected value,
// and how time_zone_file builds a path from two settings. The inputs are passed as arguments, so
// no test here sets an environment variable. This comparison lets the first test match whole
// dates.
bool operator==(const Fecha& a, const Fecha& b) {
  return a.anio == b.anio && a.mes == b.mes && a.dia == b.dia;
}

TEST(Clock, SourceDateEpochIsTheUtcDateOfThatInstant) {
  // Days are 86400 seconds: 1767139200 is exactly 20453 of them, so one second less still falls on
  // the day before.
  const struct {
    std::string value;
    Fecha fecha;
  } cases[] = {
      {"0", {1970, 1, 1}},
      {"1767139199", {2025, 12, 30}},  // the last second of that day
      {"1767139200", {2025, 12, 31}},
      {"951782400", {2000, 2, 29}},
      {"253402300799", {9999, 12, 31}},
      {"0001767139199", {2025, 12, 30}},  // leading zeros are decimal digits too
  };
  for (const auto& c : cases) {
    const ClockChoice choice = choose_clock(c.value.c_str());
    // Must stop the test on null, as the next line dereferences the clock.
    ASSERT_NE(choice.reloj, nullptr) << c.value;
    EXPECT_TRUE(choice.reloj->hoy() == c.fecha) << c.value;
  }
}

TEST(Clock, AValueThatIsNoCountOfSecondsIsRejectedAsItIs) {
  // 253402300800 is one second past the last instant of 9999, accepted above; the 32-digit value
  // exceeds 64 bits.
  for (const std::string value : {"", "abc", "-1", "+1", "1.5", " 1", "1 ", "0x10", "1e9",
                                  "253402300800", "99999999999999999999999999999999"}) {
    const ClockChoice choice = choose_clock(value.c_str());
    EXPECT_EQ(choice.reloj, nullptr) << value;
    EXPECT_EQ(choice.rejected, value);
  }
}

TEST(Clock, WithoutSourceDateEpochTheDateIsTheSystemsOwn) {
  const ClockChoice choice = choose_clock(nullptr);
  ASSERT_NE(choice.reloj, nullptr);
  // The cast gives null for a clock of another type, so the choice is checked without reading
  // today's date.
  EXPECT_NE(dynamic_cast<const SystemClock*>(choice.reloj.get()), nullptr);
}

// Where the C library would read the zone from, so that what is no regular file is never
// opened.
TEST(Clock, TheTimeZoneFileIsTheOneTheLibraryReads) {
  // Unset and empty differ for tz, but an empty tzdir gives the default folder; an absolute tz
  // ignores tzdir.
  const struct {
    const char* tz;
    const char* tzdir;
    std::string file;
  } cases[] = {
      {nullptr, nullptr, "/etc/localtime"},
      {"", nullptr, "/usr/share/zoneinfo/Universal"},
      {":", nullptr, "/etc/localtime"},
      {"Europe/Madrid", nullptr, "/usr/share/zoneinfo/Europe/Madrid"},
      {":Europe/Madrid", "/opt/zonas", "/opt/zonas/Europe/Madrid"},
      {"UTC0", "", "/usr/share/zoneinfo/UTC0"},
      {"/tmp/fifo", "/opt/zonas", "/tmp/fifo"},
      {":/tmp/fifo", nullptr, "/tmp/fifo"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(time_zone_file(c.tz, c.tzdir), c.file) << (c.tz == nullptr ? "(unset)" : c.tz);
  }
}

}  // namespace
}  // namespace folixa
