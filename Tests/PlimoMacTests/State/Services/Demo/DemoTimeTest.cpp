// The demo time base: clock times of today in the user's zone, including the
// days the clocks change, and the server's ISO 8601 form.

#include "DemoSupport.h"

#include <gtest/gtest.h>

namespace plimo {
namespace {

std::string utc(Date date) { return MockTime::iso(date); }

TEST(DemoTime, ClockTimesOfTodayFollowTheZoneAcrossClockChanges) {
  const QTimeZone berlin("Europe/Berlin");
  const auto noonOf = [&](QDate day) { return MockTime(QDateTime(day, QTime(12, 0), berlin), berlin); };
  struct Case {
    const char* what;
    QDate day;
    int hour, minute;
    const char* expected;
  } cases[] = {
      {"an ordinary summer day", QDate(2026, 7, 1), 15, 2, "2026-07-01T13:02:00Z"},
      {"an ordinary winter day", QDate(2026, 1, 15), 9, 0, "2026-01-15T08:00:00Z"},
      // 02:30 does not exist on this day: the first moment after the gap.
      {"skipped by the spring change", QDate(2026, 3, 29), 2, 30, "2026-03-29T01:00:00Z"},
      // 02:30 happens twice on this day: the first of the two.
      {"repeated by the autumn change", QDate(2026, 10, 25), 2, 30, "2026-10-25T00:30:00Z"},
      {"after the autumn change", QDate(2026, 10, 25), 15, 0, "2026-10-25T14:00:00Z"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(utc(noonOf(c.day).at(c.hour, c.minute)), c.expected) << c.what;
  }
}

TEST(DemoTime, DayOffsetsCountCalendarDaysNotHours) {
  const QTimeZone berlin("Europe/Berlin");
  // The Monday after the spring change: three days back is Friday, in winter
  // time, so the same clock time lies 71 hours earlier, not 72.
  const MockTime monday(QDateTime(QDate(2026, 3, 30), QTime(16, 0), berlin), berlin);
  EXPECT_EQ(utc(monday.daysBefore(3, 12, 0)), "2026-03-27T11:00:00Z");
  EXPECT_EQ(utc(monday.daysAgo(1)), "2026-03-29T10:00:00Z");
  EXPECT_EQ(monday.at(12, 0).timeIntervalSince(monday.daysAgo(3)), 71 * 3600.0);
}

TEST(DemoTime, ClockTimesAreNotClampedToNow) {
  const MockTime morning = demotest::moscowAt(2026, 9, 29, 8, 0);
  EXPECT_GT(morning.at(15, 2), morning.now());
  EXPECT_EQ(utc(morning.at(15, 2)), "2026-09-29T12:02:00Z");
  EXPECT_EQ(morning.ago(600), morning.now().addingTimeInterval(-600));
}

TEST(DemoTime, IsoTextsHaveWholeSecondsInUtc) {
  EXPECT_EQ(MockTime::iso(Date::sinceUnixEpoch(1'788'991'200.75)), "2026-09-09T22:00:00Z");
  EXPECT_EQ(MockTime::iso(Date::sinceUnixEpoch(-0.5)), "1969-12-31T23:59:59Z");
}

}  // namespace
}  // namespace plimo
