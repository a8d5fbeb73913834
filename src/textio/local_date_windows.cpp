// The local date on Windows: the system's time zone, which TZ does not change (the C
// runtime's localtime would read it).
#include <windows.h>

#include "textio/local_date.h"

namespace folixa {

LocalCalendar::LocalCalendar(const std::string& /*zone_file*/) {}

std::optional<LocalDay> LocalCalendar::today()
    const {  // NOLINT(readability-convert-member-functions-to-static)
  SYSTEMTIME now{};
  GetLocalTime(&now);
  return LocalDay{now.wYear, now.wMonth, now.wDay};
}

}  // namespace folixa
