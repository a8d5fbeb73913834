// Where the date comes from: the system's local date, a fixed instant named by
// SOURCE_DATE_EPOCH, or a fixed date in tests.
#pragma once

#include <memory>
#include <string>

#include "textio/local_date.h"

namespace folixa {

struct Fecha {
  int anio = 0;  // in full, such as 1999
  int mes = 0;   // 1 to 12
  int dia = 0;   // 1 to 31
};

class Reloj {
 public:
  Reloj() = default;
  Reloj(const Reloj&) = delete;
  Reloj& operator=(const Reloj&) = delete;
  virtual ~Reloj() = default;
  [[nodiscard]] virtual Fecha hoy() const = 0;
};

// The local date, as the system tells it (TZ sets the time zone; on Windows the system's zone
// alone). The zone is loaded when the clock is made, before the run opens any file of its own:
// it cannot then find the descriptors taken, nor change under the run. TZ naming something that
// is not a regular file (a FIFO would block the run for ever, a terminal wait for input)
// counts as an unknown zone, as the system counts one: the date is UTC's, and the file is
// never opened.
class SystemClock final : public Reloj {
 public:
  SystemClock();
  [[nodiscard]] Fecha hoy() const override;

 private:
  LocalCalendar calendar_;
};

// The file that the C library reads the time zone from for a TZ of `tz` (null when TZ is
// not set), zone files being looked for in `tzdir` (TZDIR, null when not set).
std::string time_zone_file(const char* tz, const char* tzdir);

class FixedClock final : public Reloj {
 public:
  explicit FixedClock(Fecha fecha) : fecha_(fecha) {}
  [[nodiscard]] Fecha hoy() const override { return fecha_; }

 private:
  Fecha fecha_;
};

// The clock of a run, as SOURCE_DATE_EPOCH chooses it. A value that cannot be used is kept
// for the run to report before it touches any file.
struct ClockChoice {
  std::unique_ptr<const Reloj> reloj;  // null when the value cannot be used
  std::string rejected;                // then, that value
};

// `source_date_epoch` is the variable's value, null when it is not set. Set, it must be a
// count of seconds since 1970 in decimal digits, from 0 to 253402300799 (the last second of
// the year 9999), and the date is that instant's in UTC, so that a build can be repeated
// byte for byte. Not set, the date is the local one.
ClockChoice choose_clock(const char* source_date_epoch);

}  // namespace folixa
