#include "expander/clock.h"

#include <chrono>
#include <cstdint>
#include <ctime>
#include <optional>
#include <string_view>

namespace folixa {

namespace {

constexpr std::int64_t kLastSecondOf9999 = 253402300799;

// The date of an instant, in UTC.
class EpochClock final : public Reloj {
 public:
  explicit EpochClock(std::int64_t seconds) : seconds_(seconds) {}
  [[nodiscard]] Fecha hoy() const override {
    using namespace std::chrono;
    const year_month_day date(floor<days>(sys_seconds(seconds(seconds_))));
    return {static_cast<int>(date.year()), static_cast<int>(static_cast<unsigned>(date.month())),
            static_cast<int>(static_cast<unsigned>(date.day()))};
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

Fecha SystemClock::hoy() const {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday};
}

ClockChoice choose_clock(const char* source_date_epoch) {
  if (source_date_epoch == nullptr) return {std::make_unique<SystemClock>(), {}};
  if (const std::optional<std::int64_t> seconds = epoch_seconds(source_date_epoch)) {
    return {std::make_unique<EpochClock>(*seconds), {}};
  }
  return {nullptr, source_date_epoch};
}

}  // namespace folixa
