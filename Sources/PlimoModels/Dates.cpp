/*
 * Reads the clock, converts dates to whole milliseconds and refuses non-finite JSON dates.
 */
#include "PlimoModels/Dates.h"

#include <chrono>
#include <cmath>

namespace plimo {

Date Date::now() {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  return sinceUnixEpoch(std::chrono::duration<double>(since).count());
}

std::int64_t Date::unixMilliseconds() const {
  const double ms = std::floor(timeIntervalSince1970() * 1000.0);
  // Casting a double beyond the 64-bit range is undefined, so such values are clamped. NaN fails
  // both comparisons and gives INT64_MIN.
  if (!(ms > -9.2e18 && ms < 9.2e18)) return ms > 0 ? INT64_MAX : INT64_MIN;
  return static_cast<std::int64_t>(ms);
}

Date Date::fromJson(const Json& j) {
  const double seconds = json::as<double>(j, "Date");
  if (!std::isfinite(seconds)) throw JsonError(JsonError::Kind::dataCorrupted, "Date: not a finite number");
  return Date(seconds);
}

}  // namespace plimo
