#pragma once

#include "PlimoModels/Json.h"

#include <compare>
#include <cstdint>

namespace plimo {

// A point in time. Its JSON form, wherever the system writes its own dates, is
// a number of seconds (with fraction) since 2001-01-01T00:00:00Z.
class Date {
 public:
  // Seconds between 1970-01-01 and 2001-01-01.
  static constexpr double kUnixToReference = 978307200.0;

  constexpr Date() = default;
  static constexpr Date sinceReferenceDate(double seconds) { return Date(seconds); }
  static constexpr Date sinceUnixEpoch(double seconds) { return Date(seconds - kUnixToReference); }
  static Date fromUnixMilliseconds(std::int64_t ms) { return sinceUnixEpoch(static_cast<double>(ms) / 1000.0); }
  static Date now();

  constexpr double timeIntervalSinceReferenceDate() const { return seconds_; }
  constexpr double timeIntervalSince1970() const { return seconds_ + kUnixToReference; }
  // Whole milliseconds since 1970, rounded toward negative infinity.
  std::int64_t unixMilliseconds() const;

  constexpr Date addingTimeInterval(double seconds) const { return Date(seconds_ + seconds); }
  constexpr double timeIntervalSince(Date other) const { return seconds_ - other.seconds_; }

  friend constexpr auto operator<=>(const Date&, const Date&) = default;

  Json toJson() const { return Json(seconds_); }
  static Date fromJson(const Json& j);

 private:
  constexpr explicit Date(double seconds) : seconds_(seconds) {}
  double seconds_ = 0;
};

}  // namespace plimo
