#pragma once

// The time base of the demonstration content. Every demo timestamp is one of:
// - a clock time of today in the user's time zone (not clamped to now: run
//   before 15:00, a message stamped 15:02 lies in the future);
// - such a clock time moved back a number of calendar days;
// - an offset in seconds from now.
// Builders take a MockTime so tests and screenshot runs fix both the moment
// and the zone; the application takes them from its clock (AppClock).

#include "PlimoModels/Dates.h"

#include <QDate>
#include <QDateTime>
#include <QTimeZone>

#include <string>

namespace plimo {

class MockTime {
 public:
  // An invalid zone counts as UTC.
  MockTime(QDateTime now, QTimeZone zone);

  // The application's clock and time zone (main thread).
  static MockTime current();

  Date now() const { return now_; }
  const QTimeZone& zone() const { return zone_; }

  // Today at h:m:00. A time that occurs twice (clocks turned back) gives its
  // first occurrence; a time the clocks skip gives the first valid moment
  // after the gap. Now when the zone cannot produce the day.
  Date at(int hour, int minute) const;
  // The clock time h:m of the day `days` calendar days before today (same
  // resolution rules as at()).
  Date daysBefore(int days, int hour, int minute) const;
  // Today's 12:00 moved back `days` days.
  Date daysAgo(int days) const { return daysBefore(days, 12, 0); }
  // Now minus `seconds`.
  Date ago(double seconds) const { return now_.addingTimeInterval(-seconds); }

  // ISO 8601 in UTC without fractions, the form the server's records carry
  // ("2026-09-10T09:00:00Z").
  static std::string iso(Date date);
  std::string isoAgo(double seconds) const { return iso(ago(seconds)); }

 private:
  Date clockTime(const QDate& day, int hour, int minute) const;

  Date now_;
  QTimeZone zone_;
};

}  // namespace plimo
