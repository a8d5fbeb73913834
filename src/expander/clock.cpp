#include "expander/clock.h"

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string_view>

namespace folixa {

namespace {

constexpr std::int64_t kLastSecondOf9999 = 253402300799;

// The UTC date of an instant, worked out here: the C library's gmtime would load the time
// zone that TZ names.
Fecha utc_date(std::chrono::sys_seconds instant) {
  using namespace std::chrono;
  const year_month_day date(floor<days>(instant));
  return {static_cast<int>(date.year()), static_cast<int>(static_cast<unsigned>(date.month())),
          static_cast<int>(static_cast<unsigned>(date.day()))};
}

// The date of an instant, in UTC.
class EpochClock final : public Reloj {
 public:
  explicit EpochClock(std::int64_t seconds) : seconds_(seconds) {}
  [[nodiscard]] Fecha hoy() const override {
    return utc_date(std::chrono::sys_seconds(std::chrono::seconds(seconds_)));
  }

 private:
  std::int64_t seconds_;
};

// Decimal digits only (no sign, no blank), at most kLastSecondOf9999.
std::optional<std::int64_t> epoch_seconds(std::string_view value) {
  if (value.empty()) return std::nullopt;
  std::int64_t seconds = 0;
  for (const char digit : value) {
    if (digit < '0' || digit > '9') return std::nullopt;
    seconds = seconds * 10 + (digit - '0');
    if (seconds > kLastSecondOf9999) return std::nullopt;
  }
  return seconds;
}

}  // namespace

std::string time_zone_file(const char* tz, const char* tzdir) {
  // As the GNU C library has it: no TZ is the system's zone, an empty one is UTC's file, a
  // leading ":" is dropped (leaving nothing, the system's zone again), and a relative name is
  // looked for among the zone files.
  constexpr std::string_view kSystemZone = "/etc/localtime";
  if (tz == nullptr) return std::string(kSystemZone);
  std::string_view name(tz);
  if (name.empty()) name = "Universal";
  if (name.front() == ':') name.remove_prefix(1);
  if (name.empty()) return std::string(kSystemZone);
  if (name.front() == '/') return std::string(name);
  const std::string_view folder =
      tzdir != nullptr && *tzdir != '\0' ? std::string_view(tzdir) : "/usr/share/zoneinfo";
  return std::string(folder) + "/" + std::string(name);
}

SystemClock::SystemClock() : calendar_(time_zone_file(std::getenv("TZ"), std::getenv("TZDIR"))) {}

Fecha SystemClock::hoy() const {
  if (const std::optional<LocalDay> today = calendar_.today()) {
    return {today->year, today->month, today->day};
  }
  return utc_date(std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now()));
}

ClockChoice choose_clock(const char* source_date_epoch) {
  if (source_date_epoch == nullptr) return {std::make_unique<SystemClock>(), {}};
  if (const std::optional<std::int64_t> seconds = epoch_seconds(source_date_epoch)) {
    return {std::make_unique<EpochClock>(*seconds), {}};
  }
  return {nullptr, source_date_epoch};
}

}  // namespace folixa
