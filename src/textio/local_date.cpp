#include "textio/local_date.h"

#include <sys/stat.h>

#include <ctime>

namespace folixa {

LocalCalendar::LocalCalendar(const std::string& zone_file) {
  struct stat status {};
  // A name that leads nowhere is a zone written out ("UTC0", "<+14>-14"), which the library
  // reads from TZ itself.
  unknown_zone_ = stat(zone_file.c_str(), &status) == 0 && !S_ISREG(status.st_mode);
  if (!unknown_zone_) tzset();
}

std::optional<LocalDay> LocalCalendar::today() const {
  if (unknown_zone_) return std::nullopt;
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return LocalDay{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday};
}

}  // namespace folixa
