// Today's date where the program runs, as the system keeps it.
#pragma once

#include <optional>
#include <string>

namespace folixa {

struct LocalDay {
  int year = 0;   // in full, such as 1999
  int month = 0;  // 1 to 12
  int day = 0;    // 1 to 31
};

// The local calendar, its time zone loaded once, when it is made. On POSIX systems the zone is
// the one the C library reads from `zone_file` (the file TZ leads to); a `zone_file` that is
// not a regular file (a FIFO would block for ever, a terminal wait for input) is an unknown
// zone, as the system counts one, and is never opened. On Windows the zone is the system's:
// neither `zone_file` nor TZ is read.
class LocalCalendar {
 public:
  explicit LocalCalendar(const std::string& zone_file);
  // Today's date; nothing when the zone is unknown, and the date is UTC's.
  [[nodiscard]] std::optional<LocalDay> today() const;

 private:
  [[maybe_unused]] bool unknown_zone_ = false;
};

}  // namespace folixa
